#pragma once

#include "linux/hotkeys/SwayIpc.h"
#include "linux/wayland/NativeWindows.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace sovri {

// sway's windows through its IPC socket: the focused view of `get_tree`, and `focus` by container.
// One connection of its own, kept between calls and made again when sway went away (restarted) or
// the socket path changed. Each call is one or two round trips of at most a couple of seconds.
// Focus changes come from sway's window events, on a second connection subscribed to them, read on
// a thread of its own that the first watch starts; it connects again while sway is away, and tells
// the watches once each time it has subscribed (a switch may have gone unheard before).
class SwayWindows final : public NativeWindows {
public:
    // `socketPath`: sway's IPC socket; empty for $SWAYSOCK, read again at each call.
    explicit SwayWindows(QString socketPath = {});
    ~SwayWindows() override;
    SwayWindows(const SwayWindows&) = delete;
    SwayWindows& operator=(const SwayWindows&) = delete;

    std::optional<NativeWindow> active() override;
    bool activate(qint32 processIdentifier, const std::optional<QString>& appId) override;
    std::shared_ptr<void> watchFocus(std::function<void()> changed) override;

private:
    // One request and its reply on the kept connection; m_mutex held.
    std::optional<QByteArray> request(quint32 type, const QByteArray& payload);
    QString socketPath() const;
    // The event thread's loop.
    void followEvents();

    const QString m_socketPath;
    std::mutex m_mutex;
    SwayIpc m_ipc;
    QString m_connectedPath;

    FocusWatchers m_watchers;
    std::once_flag m_eventsStarted;
    std::atomic<bool> m_stopping = false;
    int m_wake = -1;
    std::thread m_events;
};

}  // namespace sovri
