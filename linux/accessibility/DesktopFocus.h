#pragma once

#include "linux/accessibility/AccessibleFocus.h"

#include <QString>

#include <memory>
#include <optional>

namespace sovri {

class NativeWindows;

// The keyboard focus of the desktop at one moment: the active X window's process and application,
// and the accessible focus inside that process.
struct DesktopFocus {
    std::optional<qint32> frontmostProcess;
    std::optional<QString> frontmostApplication;  // desktop-file id, or "wmclass.<class>"
    std::optional<QString> frontmostName;         // the window's class
    std::optional<QString> frontmostEntryName;    // the name the application index gives its id
    bool ownProcess = false;                      // the focus is in this program's own window
    // The focus is in a window of the compositor's own (a native Wayland one), which X11 reaches
    // neither with keys nor with its clipboard.
    bool nativeWayland = false;
    AccessibleFocus accessible;
    std::optional<QString> accessibleApplication; // of the accessible application's process
    std::optional<QString> accessibleEntryName;
    std::optional<int> rootHeight;

    // Reads it on the accessibility worker (which it must run on). Our own windows are never asked
    // through the bus (a call into ourselves blocks until the timeout): `ownProcess` says so.
    static DesktopFocus read(bool readText);

    // Under a Wayland session, set once before the first read: the compositor's windows where it
    // shows them (sway, KWin), else none and the accessible focus tells (GNOME's ACTIVE frame).
    static void useWaylandSession(std::shared_ptr<NativeWindows> windows);
    // The compositor's windows set above; none outside such a session.
    static std::shared_ptr<NativeWindows> waylandWindows();

    // Fills `accessible` from this program's own focus object when `ownProcess` is set. On the
    // user-interface thread only.
    void readOwnFocus(bool readText);
};

}  // namespace sovri
