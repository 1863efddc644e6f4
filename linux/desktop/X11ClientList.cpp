/*
 * Reads the window manager's list of client windows and then, window by window, the properties
 * that describe each one. Every request waits for its reply, and the small helpers turn a failed
 * request or an unexpected format into an empty value. A missing property therefore leaves a field
 * at its default instead of ending the read. One entry point opens and closes a connection for the
 * call, the other borrows the caller's.
 */
#include "linux/desktop/X11ClientList.h"

#include "linux/desktop/XcbDisplay.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace sovri {

namespace {

// xcb rather than Xlib: errors come back per request, so nothing process-wide (Xlib's error
// handler) is touched and any thread may read the list.
struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct FreeDeleter {
    void operator()(void* data) const { std::free(data); }
};

using Reply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create an unknown atom, so XCB_ATOM_NONE comes back only when the
    // request fails.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's whole value (1 << 20 items is far beyond any client list or name).
Reply property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    return Reply(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 1 << 20),
                                        nullptr));
}

QByteArray bytes(const Reply& reply)
{
    // A property that is not set comes back as a reply with format 0, which this check also turns
    // away.
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

QList<xcb_atom_t> atoms(const Reply& reply)
{
    QList<xcb_atom_t> values;
    if (!reply || reply->format != 32)
        return values;
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, and xcb packs 32-bit items into four bytes each, unlike Xlib, which
    // widens them to long.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        values.append(data[i]);
    return values;
}

}  // namespace

QList<X11Client> X11ClientList::read()
{
    const XcbDisplay display = XcbDisplay::open();
    if (!display.connection)
        return {};
    // Owns the connection from here on, so it is closed after readFrom has returned its list.
    const std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(display.connection);
    return readFrom(connection.get(), display.screen->root);
}

QList<X11Client> X11ClientList::readFrom(xcb_connection_t* c, quint32 root)
{
    QList<X11Client> clients;
    if (!c || xcb_connection_has_error(c))
        return clients;
    // Atoms hold for the whole server, so they are looked up once here rather than for every
    // window.
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t netPid = atom(c, "_NET_WM_PID");
    const xcb_atom_t applicationIdHints[] = {atom(c, "_GTK_APPLICATION_ID"), atom(c, "_KDE_NET_WM_DESKTOP_FILE")};
    const xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const Reply list = property(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (!list || list->format != 32)
        return clients;
    // Points into the reply, which has to live until the loop is done.
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    // A window may be destroyed while the loop runs. Its requests then fail and it is still
    // listed, with default values in the fields not yet read.
    for (int i = 0; i < count; ++i) {
        X11Client client;
        client.window = windows[i];
        // Only a single 32-bit item is accepted; otherwise the pid stays absent rather than 0.
        if (const Reply pid = property(c, windows[i], netPid, XCB_ATOM_CARDINAL);
            pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
            client.pid = qint64(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())));
        // WM_CLASS: instance and class, each ended by a zero byte.
        const QList<QByteArray> wmClass = bytes(property(c, windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)).split('\0');
        // "xterm", zero, "XTerm", zero splits into three pieces, the last one empty. A missing
        // property gives a single empty piece and leaves both names empty.
        if (wmClass.size() >= 2) {
            client.instanceName = QString::fromLocal8Bit(wmClass.at(0));
            client.className = QString::fromLocal8Bit(wmClass.at(1));
        }
        const QByteArray netTitle = bytes(property(c, windows[i], netName, utf8));
        // WM_NAME is asked for as STRING, which is Latin-1 by the X conventions, hence the
        // different decoding.
        client.title = !netTitle.isEmpty()
            ? QString::fromUtf8(netTitle)
            : QString::fromLatin1(bytes(property(c, windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING)));
        // The first hint with a value wins, so the GTK one goes before the KDE one.
        for (const xcb_atom_t hint : applicationIdHints) {
            const QString id = QString::fromUtf8(bytes(property(c, windows[i], hint, utf8)));
            if (!id.isEmpty()) {
                client.applicationId = id;
                break;
            }
        }
        // The first type the client names is the one it prefers; none means normal.
        if (const QList<xcb_atom_t> types = atoms(property(c, windows[i], windowType, XCB_ATOM_ATOM)); !types.isEmpty())
            client.isNormalWindow = types.constFirst() == normalType;
        // A window without the property gives an empty list, and so false.
        client.skipsTaskbar = atoms(property(c, windows[i], state, XCB_ATOM_ATOM)).contains(skipTaskbar);
        clients.append(client);
    }
    return clients;
}

}  // namespace sovri
