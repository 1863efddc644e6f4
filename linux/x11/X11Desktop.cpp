/*
 * Answers questions about top-level windows by sending X requests and waiting for each reply on
 * one connection. The public methods take the mutex and then use the private property and atom
 * helpers, which do not lock and so rely on the caller holding it. The mutex is not recursive, so
 * a method that calls another public method must first let go of it. Failed requests and absent
 * properties come back as empty optionals, and without a display the object stays usable but finds
 * nothing.
 */
#include "linux/x11/X11Desktop.h"

#include "linux/desktop/XcbDisplay.h"
#include "linux/desktop/XdgApplicationIndex.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace sovri {

namespace {

// The xcb library allocates replies with malloc, so they are released with free rather than
// delete.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template<typename T> Reply<T> reply(T* value) { return Reply<T>(value, &std::free); }

}  // namespace

X11Desktop& X11Desktop::shared()
{
    static X11Desktop desktop;
    return desktop;
}

// On failure the members keep their defaults, and the null connection is what the other methods
// test. The root, its height and the extension flag are set here and never change afterwards.
X11Desktop::X11Desktop(const QByteArray& displayName)
{
    const XcbDisplay display = XcbDisplay::open(displayName);
    if (!display.connection)
        return;
    m_connection = display.connection;
    m_root = display.screen->root;
    m_rootHeight = display.screen->height_in_pixels;
    const auto* res = xcb_get_extension_data(m_connection, &xcb_res_id);
    m_hasResExtension = res && res->present;
}

X11Desktop::~X11Desktop()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// The second argument 0 makes the server create the atom if it does not exist yet, so
// XCB_ATOM_NONE comes back only when the request failed. Each call is a round trip.
quint32 X11Desktop::atom(const char* name)
{
    auto cookie = xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name);
    auto answer = reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    return answer ? answer->atom : quint32(XCB_ATOM_NONE);
}

// The length limit counts 32-bit units, so the default 4096 reads up to 16384 bytes. A property
// that exists with another type than the one asked for yields an engaged but empty array, which is
// why callers check the size as well.
std::optional<QByteArray> X11Desktop::property(quint32 window, quint32 atomValue, quint32 type, quint32 maxLength)
{
    auto cookie = xcb_get_property(m_connection, 0, window, atomValue, type, 0, maxLength);
    auto answer = reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    if (!answer || answer->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int length = xcb_get_property_value_length(answer.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(answer.get())), length);
}

std::optional<quint32> X11Desktop::activeWindow()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    if (auto value = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
        value && value->size() == 4) {
        const quint32 window = *reinterpret_cast<const quint32*>(value->constData());
        if (window != XCB_WINDOW_NONE)
            return window;
    }
    // No window manager: the top-level ancestor of the input focus.
    auto focus = reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    quint32 window = focus->focus;
    // Climbs from the focused window to the child of the root: with root > frame > client > entry
    // and the focus in entry, it returns frame. The bound of 64 keeps the walk finite while
    // windows are being reparented.
    for (int depth = 0; depth < 64; ++depth) {
        auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return std::nullopt;
        // The root has no parent, so focus on the root itself ends here at once and counts as no
        // active window.
        if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
            return window == m_root ? std::nullopt : std::optional<quint32>(window);
        window = tree->parent;
    }
    return std::nullopt;
}

std::optional<qint32> X11Desktop::windowProcess(quint32 window)
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    if (m_hasResExtension) {
        xcb_res_client_id_spec_t spec {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        auto cookie = xcb_res_query_client_ids(m_connection, 1, &spec);
        if (auto answer = reply(xcb_res_query_client_ids_reply(m_connection, cookie, nullptr))) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(answer.get()); it.rem; xcb_res_client_id_value_next(&it)) {
                // The value length is in 32-bit units; a process id is exactly one.
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
                    && xcb_res_client_id_value_value_length(it.data) == 1)
                    return qint32(*xcb_res_client_id_value_value(it.data));
            }
        }
    }
    if (auto value = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1); value && value->size() == 4)
        return *reinterpret_cast<const qint32*>(value->constData());
    return std::nullopt;
}

std::optional<QString> X11Desktop::windowClass(quint32 window)
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::nullopt;
    auto value = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!value)
        return std::nullopt;
    // WM_CLASS holds two null-terminated strings, instance then class: "xterm\0XTerm\0" splits
    // into "xterm", "XTerm" and an empty rest, so index 1 is the class.
    const QList<QByteArray> parts = value->split('\0');
    if (parts.size() < 2 || parts.at(1).isEmpty())
        return std::nullopt;
    return QString::fromLocal8Bit(parts.at(1));
}

std::optional<QString> X11Desktop::applicationIdentifier(quint32 window)
{
    X11Client client;
    client.window = window;
    {
        // This block ends the lock before windowProcess below, which takes the same mutex and
        // would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        if (!m_connection)
            return std::nullopt;
        const quint32 utf8 = atom("UTF8_STRING");
        for (const char* hint : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
            if (auto value = property(window, atom(hint), utf8); value && !value->isEmpty()) {
                client.applicationId = QString::fromUtf8(*value);
                break;
            }
        }
        if (auto value = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
            const QList<QByteArray> parts = value->split('\0');
            // QList::value gives an empty array for a missing index, so a malformed property
            // leaves the class name empty.
            client.instanceName = QString::fromLocal8Bit(parts.value(0));
            client.className = QString::fromLocal8Bit(parts.value(1));
        }
    }
    if (client.applicationId.isEmpty() && client.className.isEmpty())
        return std::nullopt;
    if (const auto pid = windowProcess(window))
        client.pid = *pid;
    // The lookup the catalog makes, over the same entries: one application, one id.
    if (auto id = XdgApplicationIndex::shared()->snapshot()->desktopIdOf(client))
        return id;
    if (client.className.isEmpty())
        return std::nullopt;
    // A class "XTerm" that the index does not know becomes "wmclass.xterm".
    return QStringLiteral("wmclass.") + client.className.toLower();
}

// Locks for each step, not for the whole search, so windows may come and go in between. A window
// without a known process gives an empty optional, which never equals `pid`.
std::optional<quint32> X11Desktop::windowOfProcess(qint32 pid)
{
    if (auto active = activeWindow(); active && windowProcess(*active) == pid)
        return active;
    std::optional<QByteArray> list;
    {
        std::lock_guard lock(m_mutex);
        if (!m_connection)
            return std::nullopt;
        list = property(m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 65536);
    }
    if (!list)
        return std::nullopt;
    const auto* windows = reinterpret_cast<const quint32*>(list->constData());
    // EWMH lists clients oldest first, so going backwards prefers the newest window. A 12-byte
    // list holds three windows, visited as 2, 1, 0; an empty one starts at -1 and skips the loop.
    for (qsizetype i = qsizetype(list->size() / 4) - 1; i >= 0; --i) {
        if (windowProcess(windows[i]) == pid)
            return windows[i];
    }
    return std::nullopt;
}

QList<X11Client> X11Desktop::clients()
{
    std::lock_guard lock(m_mutex);
    return X11ClientList::readFrom(m_connection, m_root);
}

bool X11Desktop::hasWindowManager()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return false;
    return property(m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1).has_value();
}

bool X11Desktop::activate(quint32 window)
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return false;
    const bool managed = property(m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1).has_value();
    if (managed) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;  // source: a pager, which window managers obey
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure masks, because that is where a window manager
        // listens for such requests.
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    // Waiting for any reply flushes the queued requests and lets the server process them first.
    // True therefore means the connection still works, not that the window became active.
    auto sync = reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return sync != nullptr;
}

// Needs no lock, as it reads only values fixed at construction.
std::optional<int> X11Desktop::rootHeight()
{
    if (!m_connection)
        return std::nullopt;
    return m_rootHeight;
}

}  // namespace sovri
