#pragma once

// Posts exact keys and pointer buttons through XTest on a connection of its own, as any other client would (xdotool
// would press Control_L along with Control_R).

#include <QList>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class XTestKeyPoster {
public:
    // X key codes of the evdev numbering.
    static constexpr quint8 controlL = 37, controlR = 105, shiftL = 50, altL = 64, letterV = 55, letterA = 38, letterK = 45;

    XTestKeyPoster() : m_display(XOpenDisplay(nullptr)) {}
    ~XTestKeyPoster() { XCloseDisplay(m_display); }
    XTestKeyPoster(const XTestKeyPoster&) = delete;
    XTestKeyPoster& operator=(const XTestKeyPoster&) = delete;

    void press(quint8 keycode) { post(keycode, true); }
    // Pointer buttons: 1 the left one, 4 and 5 a wheel step up and down.
    void button(unsigned int number, bool press)
    {
        XTestFakeButtonEvent(m_display, number, press, CurrentTime);
        XSync(m_display, False);
    }
    void click(unsigned int number)
    {
        button(number, true);
        button(number, false);
    }
    void moveBy(int dx, int dy)
    {
        XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
        XSync(m_display, False);
    }
    void release(quint8 keycode) { post(keycode, false); }
    // Presses the keys in order and releases them in reverse.
    void chord(const QList<quint8>& keycodes)
    {
        for (const quint8 keycode : keycodes)
            press(keycode);
        for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it)
            release(*it);
    }

private:
    void post(quint8 keycode, bool press)
    {
        XTestFakeKeyEvent(m_display, keycode, press, CurrentTime);
        XSync(m_display, False);
    }

    Display* m_display;
};
