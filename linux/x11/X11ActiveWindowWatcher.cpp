#include "linux/x11/X11ActiveWindowWatcher.h"

#include "linux/desktop/XcbDisplay.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace sovri {

X11ActiveWindowWatcher::Connection::~Connection()
{
    if (connection)
        xcb_disconnect(connection);
}

std::unique_ptr<X11ActiveWindowWatcher::Connection> X11ActiveWindowWatcher::open(const QByteArray& display)
{
    const XcbDisplay opened = XcbDisplay::open(display);
    if (!opened.connection)
        return nullptr;
    auto watch = std::make_unique<Connection>();
    watch->connection = opened.connection;
    const char name[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        watch->connection, xcb_intern_atom(watch->connection, 0, uint16_t(strlen(name)), name), nullptr);
    watch->activeAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    // Other clients may already listen to the root's properties; adding our mask leaves theirs.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watch->connection, opened.screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(watch->connection);
    return watch;
}

X11ActiveWindowWatcher::X11ActiveWindowWatcher(std::unique_ptr<Connection> connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection))
{
    if (!m_connection || !m_connection->connection)
        return;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection->connection), QSocketNotifier::Read, this);
    // Events sent while the connection was handed over wait in the socket and wake the notifier.
    connect(m_notifier, &QSocketNotifier::activated, this, &X11ActiveWindowWatcher::readEvents);
}

X11ActiveWindowWatcher::~X11ActiveWindowWatcher()
{
    delete m_notifier;
}

bool X11ActiveWindowWatcher::isWatching() const
{
    return m_notifier && m_notifier->isEnabled();
}

void X11ActiveWindowWatcher::readEvents()
{
    xcb_connection_t* connection = m_connection->connection;
    bool changed = false;
    // Takes only what has come in: xcb_poll_for_event never waits for the server.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == m_connection->activeAtom)
            changed = true;
        std::free(event);
    }
    if (xcb_connection_has_error(connection)) {
        // The server went away: nothing more will come, and the closed socket would wake us forever.
        m_notifier->setEnabled(false);
    }
    if (changed)
        emit activeWindowChanged();
}

}  // namespace sovri
