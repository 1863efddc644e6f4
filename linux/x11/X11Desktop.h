#pragma once

#include "linux/desktop/X11ClientList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <optional>

struct xcb_connection_t;

namespace sovri {

// The window-manager view of the desktop through EWMH properties: which top-level window is
// active, whose process owns it, what application it belongs to, and asking for another to be
// activated. One connection of its own, usable from any thread (calls are serialised).
class X11Desktop {
public:
    // The process-wide connection to $DISPLAY, opened on first use.
    static X11Desktop& shared();

    // A connection to `display` (none: $DISPLAY). Connecting waits for the server.
    explicit X11Desktop(const QByteArray& display = {});
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool connected() const { return m_connection != nullptr; }

    // The active top-level window: _NET_ACTIVE_WINDOW, else the top-level that holds the input focus.
    std::optional<quint32> activeWindow();
    // The process that owns `window`: the server's own answer (X-Resource) where it has one, else
    // the _NET_WM_PID the client claims.
    std::optional<qint32> windowProcess(quint32 window);
    // The application of `window` as the shared application index names it (XdgApplicationIndex::
    // Snapshot::desktopIdOf: application-id hints, StartupWMClass, the program its process runs),
    // else "wmclass." and the lower-case class.
    std::optional<QString> applicationIdentifier(quint32 window);
    // The class part of WM_CLASS, a readable stand-in for the application's name.
    std::optional<QString> windowClass(quint32 window);
    // A managed top-level window of `pid`, the active one first.
    std::optional<quint32> windowOfProcess(qint32 pid);
    // The window manager's client list, read on this connection.
    QList<X11Client> clients();
    // Whether a window manager runs (it names its check window on the root).
    bool hasWindowManager();
    // Asks the window manager to activate `window` (without one, gives it the input focus).
    bool activate(quint32 window);
    // Height of the root window, for bottom-left-origin frames.
    std::optional<int> rootHeight();

private:
    std::optional<QByteArray> property(quint32 window, quint32 atom, quint32 type, quint32 maxLength = 4096);
    quint32 atom(const char* name);

    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    int m_rootHeight = 0;
    bool m_hasResExtension = false;
};

}  // namespace sovri
