// The native Wayland window of the desktop shortcut tests (run with QT_QPA_PLATFORM=wayland), in a
// process of its own: it writes one line to standard output for each focus change, key and pointer
// button it receives, so that a test sees what reached the focused application and what the
// desktop took. --full-screen covers the output, so that a click anywhere lands in it; --app-id NAME
// is the window's Wayland app_id (else the program's name), so that tests tell windows apart;
// --second-window opens another one, titled "sovri-test-window 2", in the same process.
//
// The lines, modifiers in Qt's order (Meta, Ctrl, Alt, Shift) before the key or button:
//   focus in | focus out
//   press Ctrl+Shift+C | release Ctrl+C | press Ctrl+Control | press O repeat
//   button Ctrl+Left

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

#include <algorithm>
#include <cstdio>

namespace {

void say(const QString& line)
{
    const QByteArray text = line.toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString modifierNames(Qt::KeyboardModifiers modifiers)
{
    QString names;
    if (modifiers & Qt::MetaModifier)
        names += QLatin1String("Meta+");
    if (modifiers & Qt::ControlModifier)
        names += QLatin1String("Ctrl+");
    if (modifiers & Qt::AltModifier)
        names += QLatin1String("Alt+");
    if (modifiers & Qt::ShiftModifier)
        names += QLatin1String("Shift+");
    return names;
}

QString keyName(int key)
{
    const QString name = QKeySequence(Qt::Key(key)).toString(QKeySequence::PortableText);
    // Keys Qt has no name for (Super, say) come out as no text or as code points past Unicode.
    const bool printable = !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.isPrint(); });
    return printable ? name : QStringLiteral("0x") + QString::number(key, 16);
}

QString buttonName(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return QStringLiteral("Left");
    case Qt::RightButton: return QStringLiteral("Right");
    case Qt::MiddleButton: return QStringLiteral("Middle");
    default: return QStringLiteral("0x") + QString::number(uint(button), 16);
    }
}

class EventWindow final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
    void focusInEvent(QFocusEvent*) override { say(QStringLiteral("focus in")); }
    void focusOutEvent(QFocusEvent*) override { say(QStringLiteral("focus out")); }
    void keyPressEvent(QKeyEvent* event) override { key(QStringLiteral("press "), event); }
    void keyReleaseEvent(QKeyEvent* event) override { key(QStringLiteral("release "), event); }
    void mousePressEvent(QMouseEvent* event) override
    {
        say(QStringLiteral("button ") + modifierNames(event->modifiers()) + buttonName(event->button()));
    }

private:
    static void key(const QString& edge, QKeyEvent* event)
    {
        say(edge + modifierNames(event->modifiers()) + keyName(event->key())
            + (event->isAutoRepeat() ? QStringLiteral(" repeat") : QString()));
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    if (const qsizetype at = application.arguments().indexOf(QLatin1String("--app-id"));
        at >= 0 && at + 1 < application.arguments().size())
        QGuiApplication::setDesktopFileName(application.arguments().at(at + 1));
    EventWindow window;
    window.setTitle(QStringLiteral("sovri-test-window"));
    if (application.arguments().contains(QLatin1String("--full-screen"))) {
        window.showFullScreen();
    } else {
        window.resize(640, 480);
        window.show();
    }
    EventWindow second;
    if (application.arguments().contains(QLatin1String("--second-window"))) {
        second.setTitle(QStringLiteral("sovri-test-window 2"));
        second.resize(640, 480);
        second.show();
    }
    return application.exec();
}
