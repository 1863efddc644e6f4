#pragma once

#include "linux/hotkeys/X11ConnectionGuard.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>


struct xcb_connection_t;

namespace sovri {

// Takes key combinations away from the focused application with passive key grabs on the root
// window, on a connection of its own. Each combination is grabbed once for every state of the lock
// modifiers (Caps Lock, Num Lock), which X would otherwise count as part of the combination.
class X11KeyGrabber {
public:
    using Error = X11ConnectionError;

    struct Combination {
        quint8 xKeycode = 0;
        quint16 xState = 0;
        bool operator==(const Combination&) const = default;
    };

    // Empty display name: $DISPLAY. Throws Error when the server cannot be reached.
    explicit X11KeyGrabber(const QByteArray& displayName);
    ~X11KeyGrabber();
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    // Replaces every grab; answers the combinations another client holds already.
    QList<Combination> grab(const QList<Combination>& combinations);
    const QList<Combination>& grabbed() const { return m_grabbed; }
    // Drops the key events the grabs bring; false once the connection is lost.
    bool process();
    // Readable when events came or the connection ended.
    int fileDescriptor() const;

    quint32 connectionId() const;

private:
    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    QList<Combination> m_grabbed;
};

}  // namespace sovri
