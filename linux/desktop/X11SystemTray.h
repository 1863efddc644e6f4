#pragma once

#include <QByteArray>
#include <QFuture>

namespace sovri {

// Whether an XEmbed tray runs on the default screen of `display` (empty: $DISPLAY): someone owns
// the selection _NET_SYSTEM_TRAY_S<screen>. The answer comes from a pool thread over a connection
// of its own; false when the server cannot be reached.
class X11SystemTray {
public:
    static QFuture<bool> isRunning(const QByteArray& display = QByteArray());
};

}  // namespace sovri
