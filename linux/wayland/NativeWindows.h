#pragma once

#include <QString>

#include <optional>

namespace sovri {

// One window as the compositor sees it.
struct NativeWindow {
    qint32 processIdentifier = 0;
    QString appId;          // the Wayland app_id, or the X11 window's class for an XWayland one
    QString title;
    bool xwayland = false;  // served by XWayland: an X11 window, which X11 reaches as before
    friend bool operator==(const NativeWindow&, const NativeWindow&) = default;
};

// The compositor's own view of its windows, native ones included, where it lets a client see it.
// Every call may block for a bounded round trip: call it off the user-interface thread. Safe from
// any thread.
class NativeWindows {
public:
    virtual ~NativeWindows() = default;
    // The window with the keyboard focus; nullopt when none has it or the compositor did not answer.
    virtual std::optional<NativeWindow> active() = 0;
    // Asks the compositor to focus the (most recently focused) window of `processIdentifier`, and of
    // `appId` when given; true when such a window exists and the compositor accepted.
    virtual bool activate(qint32 processIdentifier, const std::optional<QString>& appId) = 0;
};

}  // namespace sovri
