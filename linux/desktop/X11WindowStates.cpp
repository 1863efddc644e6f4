/*
 * Changes and reads the list of state atoms on a window by two routes: rewriting the property
 * itself, and sending ClientMessages to the root window. set() chooses by whether Qt shows the
 * window and whether the server has it mapped, and may take both routes. set() and states() both
 * get their connection from displayOf() and read through propertyStates(), so a null window or a
 * platform other than X11 ends them before any request.
 */
#include "linux/desktop/X11WindowStates.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace sovri {

namespace {

constexpr long stateRemove = 0;
constexpr long stateAdd = 1;
constexpr long sourceApplication = 1;

Display* displayOf(QWindow* window)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return window && x11 ? x11->display() : nullptr;
}

std::vector<Atom> propertyStates(Display* display, Window id, Atom state)
{
    // Offset and length count 32-bit units, so at most 1024 atoms are read. A missing property, or
    // one of another type or format, gives an empty list.
    std::vector<Atom> states;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, id, state, 0, 1024, False, XA_ATOM, &type, &format, &count, &remaining, &data)
            == Success
        && data) {
        if (type == XA_ATOM && format == 32) {
            // Xlib hands out format 32 data as an array of longs, 8 bytes each on 64-bit Linux,
            // which is the size of Atom. The atoms are copied before XFree releases the buffer.
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            states.assign(atoms, atoms + count);
        }
        XFree(data);
    }
    return states;
}

bool isMapped(Display* display, Window id)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, id, &attributes) && attributes.map_state != IsUnmapped;
}

// The message carries two states at most.
void sendStateMessage(Display* display, Window id, Atom state, long action, Atom first, Atom second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = long(first);
    event.xclient.data.l[2] = long(second);
    event.xclient.data.l[3] = sourceApplication;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

bool X11WindowStates::set(QWindow* window, const QByteArrayList& names, bool on)
{
    Display* display = displayOf(window);
    if (!display)
        return false;
    // winId() creates the native window if there is none yet, so states can be set before the
    // first show.
    const Window id = Window(window->winId());
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    std::vector<Atom> atoms;
    for (const QByteArray& name : names)
        atoms.push_back(XInternAtom(display, name.constData(), False));

    const bool visible = window->isVisible();
    if (visible) {
        // Atoms travel in pairs: three names make one message with the first two and a second with
        // the third and None.
        for (std::size_t i = 0; i < atoms.size(); i += 2)
            sendStateMessage(display, id, state, on ? stateAdd : stateRemove, atoms[i],
                             i + 1 < atoms.size() ? atoms[i + 1] : None);
    }
    if (!visible || !isMapped(display, id)) {
        // Read, change and write back the whole list, since PropModeReplace drops whatever is not
        // in it. An atom already there is not added twice, and removing an absent one changes
        // nothing.
        std::vector<Atom> states = propertyStates(display, id, state);
        for (Atom atom : atoms) {
            const auto found = std::find(states.begin(), states.end(), atom);
            if (on && found == states.end())
                states.push_back(atom);
            else if (!on && found != states.end())
                states.erase(found);
        }
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
    }
    // Without the flush the requests could sit in Xlib's output buffer until some later call sends
    // them.
    XFlush(display);
    return true;
}

QByteArrayList X11WindowStates::states(QWindow* window)
{
    Display* display = displayOf(window);
    if (!display)
        return {};
    QByteArrayList names;
    for (Atom atom : propertyStates(display, Window(window->winId()), XInternAtom(display, "_NET_WM_STATE", False))) {
        if (char* name = XGetAtomName(display, atom)) {
            names.append(QByteArray(name));
            XFree(name);
        }
    }
    return names;
}

}  // namespace sovri
