#pragma once

#include <QList>
#include <QRect>

class QWindow;

namespace sovri {

// The X Shape extension on a window of ours: the input shape (where the pointer reaches the
// window; elsewhere clicks fall through to what lies beneath) and the bounding shape (where the
// window is drawn at all, for see-through corners without a compositor). Requests go out on the
// application's own X connection, in order with Qt's, and change nothing else about the window:
// it is neither remapped nor restacked. Rectangles are in the window's logical pixels.
// Without the xcb platform or the extension the calls do nothing and return false.
class X11WindowShape {
public:
    static bool isAvailable();

    // Only these rectangles take pointer input; an empty list makes the whole window click-through.
    static bool setInputRectangles(QWindow* window, const QList<QRect>& rectangles);
    // The whole window takes input again.
    static bool resetInput(QWindow* window);
    // Only these rectangles are drawn.
    static bool setBoundingRectangles(QWindow* window, const QList<QRect>& rectangles);
    static bool resetBounding(QWindow* window);

    // The shapes as the server holds them, in device pixels (for tests and diagnostics); "no
    // input" reads as one pixel outside the window.
    static QList<QRect> inputRectangles(QWindow* window);
    static QList<QRect> boundingRectangles(QWindow* window);
};

}  // namespace sovri
