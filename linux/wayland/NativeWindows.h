#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// The callbacks of the focus watches alive, for the compositors' event threads to call. Dropping a
// watch waits for a call of it under way, so nothing runs once it is gone. Safe from any thread.
class FocusWatchers {
public:
    FocusWatchers() : m_state(std::make_shared<State>()) {}

    // Calls `changed` at each notify() while the returned watch lives.
    std::shared_ptr<void> add(std::function<void()> changed);
    void notify();
    bool empty() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::map<quint64, std::function<void()>> watches;
        quint64 added = 0;
    };
    std::shared_ptr<State> m_state;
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
    // Calls `changed` each time the compositor says another window took the keyboard focus (active()
    // then names it), and at times when it may have (once connected again), on a thread of the
    // compositor connection's own, while the returned watch lives. `changed` must return at once and
    // must not drop its watch. At once, from any thread.
    virtual std::shared_ptr<void> watchFocus(std::function<void()> changed) = 0;
};

}  // namespace sovri
