/*
 * Connects to an X server and steps to its default screen, disconnecting before each empty return
 * that follows the connection attempt.
 */
#include "linux/desktop/XcbDisplay.h"

#include <QtGlobal>

namespace sovri {

XcbDisplay XcbDisplay::open(const QByteArray& display)
{
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect() returns an object even on failure, and that too must be released with
    // xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    // Screens can only be reached in sequence: number 2 takes two steps.
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return {};
    }
    return {connection, it.data};
}

}  // namespace sovri
