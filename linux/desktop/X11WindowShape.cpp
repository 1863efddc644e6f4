#include "linux/desktop/X11WindowShape.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cmath>

namespace sovri {

namespace {

Display* applicationDisplay()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

bool hasShapeExtension(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    return display && XShapeQueryExtension(display, &eventBase, &errorBase);
}

bool combine(QWindow* window, int kind, const QList<QRect>& rectangles)
{
    Display* display = applicationDisplay();
    if (!window || !hasShapeExtension(display))
        return false;
    const qreal ratio = window->devicePixelRatio();
    QList<XRectangle> native;
    for (const QRect& r : rectangles) {
        if (r.isEmpty())
            continue;
        const int x = int(std::floor(r.x() * ratio));
        const int y = int(std::floor(r.y() * ratio));
        native.append({short(x), short(y), static_cast<unsigned short>(std::ceil((r.x() + r.width()) * ratio) - x),
                       static_cast<unsigned short>(std::ceil((r.y() + r.height()) * ratio) - y)});
    }
    // No input at all is one pixel outside the window rather than an empty list: a window manager
    // that copies the shape onto its frame (openbox) takes an empty one for "not shaped" and
    // leaves the frame catching every click.
    if (kind == ShapeInput && native.isEmpty())
        native.append({-1, -1, 1, 1});
    // winId() makes the native window when it does not exist yet: a hidden window can be shaped
    // before its first show, and the shape stays across hides and shows.
    XShapeCombineRectangles(display, Window(window->winId()), kind, 0, 0, native.data(), int(native.size()), ShapeSet,
                            Unsorted);
    XFlush(display);
    return true;
}

bool reset(QWindow* window, int kind)
{
    Display* display = applicationDisplay();
    if (!window || !hasShapeExtension(display))
        return false;
    XShapeCombineMask(display, Window(window->winId()), kind, 0, 0, None, ShapeSet);
    XFlush(display);
    return true;
}

QList<QRect> read(QWindow* window, int kind)
{
    QList<QRect> rectangles;
    Display* display = applicationDisplay();
    if (!window || !hasShapeExtension(display))
        return rectangles;
    int count = 0;
    int ordering = 0;
    XRectangle* native = XShapeGetRectangles(display, Window(window->winId()), kind, &count, &ordering);
    for (int i = 0; i < count; ++i)
        rectangles.append(QRect(native[i].x, native[i].y, native[i].width, native[i].height));
    if (native)
        XFree(native);
    return rectangles;
}

}  // namespace

bool X11WindowShape::isAvailable() { return hasShapeExtension(applicationDisplay()); }

bool X11WindowShape::setInputRectangles(QWindow* window, const QList<QRect>& rectangles)
{
    return combine(window, ShapeInput, rectangles);
}

bool X11WindowShape::resetInput(QWindow* window) { return reset(window, ShapeInput); }

bool X11WindowShape::setBoundingRectangles(QWindow* window, const QList<QRect>& rectangles)
{
    return combine(window, ShapeBounding, rectangles);
}

bool X11WindowShape::resetBounding(QWindow* window) { return reset(window, ShapeBounding); }

QList<QRect> X11WindowShape::inputRectangles(QWindow* window) { return read(window, ShapeInput); }

QList<QRect> X11WindowShape::boundingRectangles(QWindow* window) { return read(window, ShapeBounding); }

}  // namespace sovri
