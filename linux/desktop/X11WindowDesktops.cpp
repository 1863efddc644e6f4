/*
 * Puts a window on all desktops by one of two routes, chosen by whether it is visible: a request
 * to the window manager, or a property written directly. Both end with the sticky state being set
 * as well.
 */
#include "linux/desktop/X11WindowDesktops.h"

#include "linux/desktop/X11WindowStates.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sovri {

namespace {

constexpr unsigned long allDesktops = 0xFFFFFFFF;
constexpr long sourceApplication = 1;

}  // namespace

bool X11WindowDesktops::setOnAllDesktops(QWindow* window)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!window || !display)
        return false;
    const Window id = Window(window->winId());
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    if (window->isVisible()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = desktop;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(allDesktops);
        event.xclient.data.l[1] = sourceApplication;
        // Sent to the root window with the substructure masks, which is where a window manager
        // listens for such requests.
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        // Xlib reads format 32 data as an array of long, so the variable must have that width even
        // where long has 64 bits.
        const unsigned long desktopValue = allDesktops;
        XChangeProperty(display, id, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktopValue), 1);
    }
    XFlush(display);
    X11WindowStates::set(window, {QByteArrayLiteral("_NET_WM_STATE_STICKY")}, true);
    return true;
}

}  // namespace sovri
