/*
 * Looks up the owner of the tray selection with blocking xcb calls, moved to a pool thread so that
 * the caller gets a future at once.
 */
#include "linux/desktop/X11SystemTray.h"

#include <QtConcurrent/QtConcurrentRun>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace sovri {

namespace {

bool hasSelectionOwner(const QByteArray& display)
{
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen), &xcb_disconnect);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object still has to be disconnected.
    if (xcb_connection_has_error(connection.get()))
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(connection.get(),
                              xcb_intern_atom(connection.get(), 0, uint16_t(name.size()), name.constData()), nullptr),
        &free);
    if (!atom)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), atom->atom), nullptr),
        &free);
    return owner && owner->owner != XCB_NONE;
}

}  // namespace

QFuture<bool> X11SystemTray::isRunning(const QByteArray& display)
{
    // The name is captured by value, since the caller's array may be gone when the thread starts.
    return QtConcurrent::run([display] { return hasSelectionOwner(display); });
}

}  // namespace sovri
