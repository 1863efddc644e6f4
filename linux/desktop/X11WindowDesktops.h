#pragma once

class QWindow;

namespace sovri {

// EWMH desktops of a window of ours: a window on every desktop (workspace) is sticky and sits on
// desktop 0xFFFFFFFF. Before the map the window's own properties say so (Qt merges its states into
// what it finds there); once mapped only a client message to the root window reaches the window
// manager. The window manager drops both properties when the window is withdrawn, so they are set
// again before each map, and asked for again after it. Without the xcb platform the call does nothing and returns false.
class X11WindowDesktops {
public:
    static bool setOnAllDesktops(QWindow* window);
};

}  // namespace sovri
