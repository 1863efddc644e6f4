// A crowd of client windows for the benchmarks: `count` top-level windows of this one process on
// $DISPLAY, each with WM_CLASS "crowd-<n>" / "Crowd-<n>", a title and _NET_WM_PID, kept until the
// process is stopped. Plain xcb: thirty windows cost one small process.
//
//     bench_crowd_windows [count]     (default 30)

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Waits for the server's reply, one round trip per name. The 0 (only_if_exists) makes the server
// create an atom it does not know yet. The reply is heap memory owned by the caller; without a
// reply the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi turns text that is not a number into 0: no windows are made, but the process still
    // waits.
    const int count = argc > 1 ? std::atoi(argv[1]) : 30;
    int screenNumber = 0;
    // xcb_connect does not return null on failure, so the error has to be asked for separately.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "bench_crowd_windows: no display\n");
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from $DISPLAY and the iterator only steps forward: ":0.1" takes one
    // step to the second screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const uint32_t pid = uint32_t(getpid());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = {screen->white_pixel};
        // Each window is shifted by 7 and 5 pixels from the one before, so window 2 sits at (34,
        // 30).
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(20 + i * 7), int16_t(20 + i * 5),
                          160, 90, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        char number[16];
        std::snprintf(number, sizeof number, "%03d", i);
        // WM_CLASS holds two strings, instance then class, each ending in a null byte. The nulls
        // are appended as single characters because a literal would be cut at them. Window 7 gets
        // "crowd-007" and "Crowd-007", 20 bytes in all.
        const std::string wmClass = std::string("crowd-") + number + '\0' + "Crowd-" + number + '\0';
        const std::string title = std::string("Crowd window ") + number;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.data());
        // The title is set twice, as the older WM_NAME and as the UTF-8 _NET_WM_NAME; being plain
        // ASCII, the same bytes suit both.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, nameAtom, utf8, 8, uint32_t(title.size()),
                            title.data());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(connection, window);
    }
    // xcb buffers requests, so they must be sent before the wait below. The connection has to stay
    // open too, since the server destroys a client's windows when it closes.
    xcb_flush(connection);
    // Until it is stopped or the display goes.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        std::free(event);
    // Reached when the wait returns null, which happens on a connection error.
    xcb_disconnect(connection);
    return 0;
}
