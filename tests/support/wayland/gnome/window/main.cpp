// A native Wayland window for the GNOME shortcut tests, in a process of its own (run with
// QT_QPA_PLATFORM=wayland). It writes one line to its standard output when it gains the focus
// ("focus") and one per key it receives ("key Ctrl+C"), so a test sees which combinations reached
// the focused application and which GNOME took.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class KeyLoggingWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
    void focusInEvent(QFocusEvent*) override { say(QStringLiteral("focus")); }
    void focusOutEvent(QFocusEvent*) override { say(QStringLiteral("unfocus")); }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return;
        default: break;
        }
        // Shift is part of the name only with another modifier: typed text reads as text.
        Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
        if (modifiers == Qt::ShiftModifier)
            modifiers = Qt::NoModifier;
        say(QStringLiteral("key ") + QKeySequence(QKeyCombination(modifiers, Qt::Key(event->key()))).toString(QKeySequence::PortableText));
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    KeyLoggingWindow window;
    window.setTitle(QStringLiteral("sovri-gnome-target"));
    window.resize(480, 320);
    window.show();
    return application.exec();
}
