#pragma once

#include <QList>
#include <QString>

#include <optional>

struct xcb_connection_t;

namespace sovri {

// A top-level client window the window manager lists in _NET_CLIENT_LIST.
struct X11Client {
    unsigned long window = 0;
    std::optional<qint64> pid{};  // _NET_WM_PID, when the client sets it
    QString instanceName{};     // WM_CLASS, first part
    QString className{};        // WM_CLASS, second part
    QString title{};            // _NET_WM_NAME, else WM_NAME
    QString applicationId{};    // the desktop-file id the toolkit names (_GTK_APPLICATION_ID,
                                // _KDE_NET_WM_DESKTOP_FILE), as it writes it
    bool isNormalWindow = true;   // _NET_WM_WINDOW_TYPE is NORMAL, or not set
    bool skipsTaskbar = false;    // _NET_WM_STATE holds _NET_WM_STATE_SKIP_TASKBAR
};

// Reads the client list on a connection of its own (any thread may call it); empty without a
// display or a window manager that keeps the list.
class X11ClientList {
public:
    static QList<X11Client> read();
    // The same over a connection the caller keeps, as seen from the root window `root`.
    static QList<X11Client> readFrom(xcb_connection_t* connection, quint32 root);
};

}  // namespace sovri
