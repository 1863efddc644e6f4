// A client window for the desktop tests, in a process of its own: `sovri_test_window <title>
// normal|utility x y width height`. A utility window is kept off the taskbar (a tool of the kind
// a tray host or a palette shows). It stays until the process is ended.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each call is a blocking round trip to the X server. The 0 asks the server to create a missing
// atom, so XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The reply is allocated by xcb and owned by the caller; free accepts the null of a failed
    // request.
    std::free(reply);
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
        return 2;
    const std::string title = argv[1];
    const bool utility = std::string(argv[2]) == "utility";
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect does not return null on failure but a connection in an error state, so this
    // check has to come before the setup is read.
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // The values must stand in the order of the mask bits, lowest first: back pixel, then event
    // mask.
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(std::atoi(argv[3])),
                      int16_t(std::atoi(argv[4])), uint16_t(std::atoi(argv[5])), uint16_t(std::atoi(argv[6])), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_NAME"),
                        atom(connection, "UTF8_STRING"), 8, uint32_t(title.size()), title.data());
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    // WM_CLASS holds two null-terminated strings, instance and class. sizeof counts both
    // terminators, 17 + 1 + 15 + 1 = 34 bytes, where strlen would stop after the first string.
    const char wmClass[] = "sovri-test-window\0SovriTestWindow";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof(wmClass), wmClass);
    const xcb_atom_t type = atom(connection, utility ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &type);
    if (utility) {
        // Setting the state directly works only before mapping; on a mapped window the window
        // manager owns this property.
        const xcb_atom_t state = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 1, &state);
    }
    xcb_map_window(connection, window);
    xcb_flush(connection);
    // The wait returns null once the connection breaks, so the process also ends when the display
    // server goes away.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        std::free(event);
    xcb_disconnect(connection);
    return 0;
}
