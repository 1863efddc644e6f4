#pragma once

#include "linux/hotkeys/SwayIpc.h"
#include "linux/wayland/NativeWindows.h"

#include <mutex>

namespace sovri {

// sway's windows through its IPC socket: the focused view of `get_tree`, and `focus` by container.
// One connection of its own, kept between calls and made again when sway went away (restarted) or
// the socket path changed. Each call is one or two round trips of at most a couple of seconds.
class SwayWindows final : public NativeWindows {
public:
    // `socketPath`: sway's IPC socket; empty for $SWAYSOCK, read again at each call.
    explicit SwayWindows(QString socketPath = {});

    std::optional<NativeWindow> active() override;
    bool activate(qint32 processIdentifier, const std::optional<QString>& appId) override;

private:
    // One request and its reply on the kept connection; m_mutex held.
    std::optional<QByteArray> request(quint32 type, const QByteArray& payload);

    const QString m_socketPath;
    std::mutex m_mutex;
    SwayIpc m_ipc;
    QString m_connectedPath;
};

}  // namespace sovri
