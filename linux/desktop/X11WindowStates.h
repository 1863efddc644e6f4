#pragma once

#include <QByteArrayList>

class QWindow;

namespace sovri {

// EWMH states (_NET_WM_STATE) of a window of ours, such as sticky or skip-taskbar. Before the map
// the window's own property says so (Qt merges its states into what it finds there at the map);
// once mapped only a client message to the root window reaches the window manager, which drops
// the property when the window is withdrawn: callers set their states again before each map.
// Without the xcb platform the calls do nothing and return false.
class X11WindowStates {
public:
    // Adds (`on`) or removes the named states, keeping every other. A window that is visible but
    // not yet mapped (during its show event, or before the window manager has taken it) gets both
    // the property and the message.
    static bool set(QWindow* window, const QByteArrayList& states, bool on);

    // The names in the window's _NET_WM_STATE as the server holds it.
    static QByteArrayList states(QWindow* window);
};

}  // namespace sovri
