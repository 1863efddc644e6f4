/*
 * Routes Xlib's process-wide I/O error handler through a list of guarded displays: a listed
 * display has its loss noted by its exit handler, and any other goes to the handler installed
 * before.
 */
#include "linux/hotkeys/X11ConnectionGuard.h"

#include <QList>

#include <mutex>

#include <X11/Xlib.h>

namespace sovri {

namespace {

std::mutex guardsLock;
QList<Display*> guardedDisplays;
XIOErrorHandler previousHandler = nullptr;

}  // namespace

X11ConnectionGuard::X11ConnectionGuard(Display* display) : m_display(display)
{
    std::lock_guard lock(guardsLock);
    guardedDisplays.append(display);
    // Installed again whenever someone (the GUI toolkit) replaced it since.
    const XIOErrorHandler current = XSetIOErrorHandler(&X11ConnectionGuard::onIOError);
    // Storing our own handler as the previous one, when a second guard is built, would make
    // onIOError call itself without end.
    if (current != &X11ConnectionGuard::onIOError)
        previousHandler = current;
    XSetIOErrorExitHandler(display, &X11ConnectionGuard::onExit, this);
}

X11ConnectionGuard::~X11ConnectionGuard()
{
    std::lock_guard lock(guardsLock);
    guardedDisplays.removeAll(m_display);
}

int X11ConnectionGuard::onIOError(Display* display)
{
    XIOErrorHandler previous = nullptr;
    {
        // The lock covers the lookup only, since the previous handler may never return.
        std::lock_guard lock(guardsLock);
        if (guardedDisplays.contains(display))
            return 0;  // the exit handler that follows notes the loss
        previous = previousHandler;
    }
    if (previous)
        return previous(display);
    return 0;
}

void X11ConnectionGuard::onExit(Display*, void* guard)
{
    static_cast<X11ConnectionGuard*>(guard)->m_lost = true;
}

}  // namespace sovri
