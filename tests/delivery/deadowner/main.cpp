// A clipboard owner for the desktop tests that lists a target it never converts, as some X
// applications do: it owns CLIPBOARD with text (argv[1]) and binary data (argv[2], hex) and leaves
// every request for application/x-sovri-dead unanswered. Prints "ready" once it owns the
// clipboard and exits when it loses it.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Interns the name, creating the atom if the server does not have it yet (the 0 argument). A
// failed request gives no reply and comes back as XCB_ATOM_NONE. The reply is allocated by xcb and
// freed here.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* answer =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(answer);
    return value;
}

// Reads two digits per byte, so "0001ff" gives the three bytes 00, 01 and ff. A lone last digit is
// dropped. The result may hold zero bytes, which is why its size is used later and never a
// terminator.
std::string fromHex(const char* hex)
{
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(char(std::strtol(std::string(hex + i, 2).c_str(), nullptr, 16)));
    return bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string text = argv[1];
    const std::string binary = fromHex(argv[2]);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // The window is never mapped; it exists because a selection must belong to a window, and
    // selection events reach the owner without an event mask.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom(connection, "CLIPBOARD");
    const xcb_atom_t targets = atom(connection, "TARGETS");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const xcb_atom_t custom = atom(connection, "application/x-sovri-test");
    const xcb_atom_t dead = atom(connection, "application/x-sovri-dead");
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    // Setting the owner has no reply of its own, so the owner is read back to learn whether the
    // request took effect.
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    if (!owned)
        return 1;
    std::puts("ready");
    // Stdout into a pipe is buffered in blocks; without the flush a parent waiting for the line
    // would not see it.
    std::fflush(stdout);

    // Ends as well when the connection breaks, because the wait then returns null. Each event
    // belongs to the caller and is freed on both ways out of the body.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit marks events that another client sent with SendEvent; it is masked off to
        // leave the plain type.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
            // Older clients may leave the property unset, and the convention is then to use the
            // target atom as the property name.
            const xcb_atom_t property = request->property ? request->property : request->target;
            xcb_atom_t answer = property;
            if (request->target == targets) {
                // The dead atom is offered beside the working ones, so a client that asks for
                // everything on the list runs into it.
                const std::vector<xcb_atom_t> list {targets, utf8, custom, dead};
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                    uint32_t(list.size()), list.data());
            } else if (request->target == utf8 || request->target == custom) {
                const std::string& bytes = request->target == utf8 ? text : binary;
                // The whole value goes into one property, without an incremental transfer, so the
                // arguments must fit into a single X request.
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                                    uint32_t(bytes.size()), bytes.data());
            } else {
                // A notification without a property is how an owner refuses a conversion. The dead
                // target comes through here too, but the check below keeps its refusal from being
                // sent.
                answer = XCB_ATOM_NONE;
            }
            // The dead target is listed but never answered, not even refused.
            if (request->target != dead) {
                xcb_selection_notify_event_t notify {};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = answer;
                xcb_send_event(connection, 0, request->requestor, 0, reinterpret_cast<const char*>(&notify));
            }
            // Requests wait in xcb's buffer, and the next wait does not send them.
            xcb_flush(connection);
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
