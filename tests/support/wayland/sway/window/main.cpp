// A native Wayland window for the sway tests: it takes the focus and writes each key, pointer
// button and focus change it receives to its standard output, a line each, so that a test sees what
// reached the application.

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRasterWindow>

#include <cstdio>

namespace {

QByteArray modifierNames(Qt::KeyboardModifiers modifiers)
{
    QByteArray names;
    if (modifiers & Qt::ControlModifier)
        names += "ctrl+";
    if (modifiers & Qt::ShiftModifier)
        names += "shift+";
    if (modifiers & Qt::AltModifier)
        names += "alt+";
    return names;
}

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class EventWindow : public QRasterWindow {
protected:
    void keyPressEvent(QKeyEvent* event) override { key("press", event); }
    void keyReleaseEvent(QKeyEvent* event) override { key("release", event); }
    void mousePressEvent(QMouseEvent* event) override { say("button " + modifierNames(event->modifiers())); }
    void focusInEvent(QFocusEvent*) override { say("focus in"); }
    void focusOutEvent(QFocusEvent*) override { say("focus out"); }
    void paintEvent(QPaintEvent*) override {}

private:
    static void key(const char* what, QKeyEvent* event)
    {
        say(QByteArray(what) + ' ' + modifierNames(event->modifiers()) + QByteArray::number(event->key(), 16)
            + (event->isAutoRepeat() ? " repeat" : ""));
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    EventWindow window;
    window.setTitle(QStringLiteral("sovri-sway-target"));
    window.resize(640, 480);
    window.show();
    say("shown");
    return application.exec();
}
