#pragma once

#include <QList>
#include <QMouseEvent>
#include <QPoint>
#include <QRasterWindow>

#include <X11/Xlib.h>

namespace sovri {

// A plain window beneath a panel under test: records where it was pressed, in screen points.
class PressRecordingWindow : public QRasterWindow {
public:
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses.append(event->globalPosition().toPoint()); }
    void paintEvent(QPaintEvent*) override {}
};

// The server and the window manager answer slowly while other programs load the machine.
inline constexpr int xTimeout = 20000;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace sovri
