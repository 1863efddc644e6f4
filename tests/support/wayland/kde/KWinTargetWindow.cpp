// A native Wayland window for the KDE tests (QT_QPA_PLATFORM=wayland): full screen, so that a click
// anywhere lands in it, and it says on standard output when it has the focus and what it received,
// so that a test knows the keys it sent reached an application.

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class TargetWindow final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(40, 90, 140));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!event->text().isEmpty() && event->text().at(0).isPrint())
            say("key " + event->text().toUtf8());
    }
    void mousePressEvent(QMouseEvent*) override { say("click"); }
};

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    TargetWindow window;
    QObject::connect(&window, &QWindow::activeChanged, &window,
                     [&window] { say(window.isActive() ? "active" : "inactive"); });
    window.showFullScreen();
    return application.exec();
}
