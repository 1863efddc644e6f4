// A target window for the desktop tests: one kind of text field (line edit, text edit, password
// field or Qt Quick text field) beside a second line edit, driven line by line on stdin. Each
// command is answered with one line on stdout; with --stamps, each change of a widget field is also
// stamped into a pipe.

// A test fixture of plain ASCII commands: implicit conversions keep it short.
#undef QT_NO_CAST_FROM_ASCII

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Writes one answer line and flushes it, since the driver waits on a pipe that would otherwise
// fill block by block. The line itself must hold no newline, so field and clipboard contents go
// out as hex.
void reply(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The names windowTitle and initialText are context properties that must exist before the scene
// loads. The objectName values are what C++ finds the fields by; a QML id is not visible to
// findChild.
const char* quickScene = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Window
Window {
    width: 480; height: 160; visible: true
    title: windowTitle
    Column {
        anchors.fill: parent
        TextField { id: main; objectName: "main"; width: parent.width; text: initialText; focus: true }
        TextField { id: other; objectName: "other"; width: parent.width }
    }
}
)";

}  // namespace

// Builds the requested field, then serves commands from the event loop until stdin closes. The
// handlers capture these locals by reference, which holds because exec returns before they are
// destroyed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"field", "line, text, password or quick", "kind", "line"});
    parser.addOption({"text", "initial text", "text"});
    parser.addOption({"heading", "window title (Qt itself takes -title)", "title", "Sovri Target"});
    parser.addOption({"desktop-file", "desktop-file id", "id"});
    parser.addOption({"stamps", "pipe that gets a monotonic stamp and the text at each change of the field", "path"});
    parser.process(app);
    // Set before a window is shown, so that the windows come up with this id.
    if (parser.isSet("desktop-file"))
        QGuiApplication::setDesktopFileName(parser.value("desktop-file"));
    const QString kind = parser.value("field");
    const QString title = parser.value("heading");

    QWidget window;
    QLineEdit* line = nullptr;
    QTextEdit* text = nullptr;
    QLineEdit* other = nullptr;
    QQmlApplicationEngine engine;
    QQuickWindow* quick = nullptr;
    QQuickItem* quickMain = nullptr;
    QQuickItem* quickOther = nullptr;
    // Just one of line, text and quickMain is set from here on, and the commands below pick their
    // branch by which pointer is not null. In the Quick case the widget window is never shown.
    if (kind == "quick") {
        engine.rootContext()->setContextProperty("windowTitle", title);
        engine.rootContext()->setContextProperty("initialText", parser.value("text"));
        engine.loadData(quickScene);
        quick = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        // The scene did not load. Leaving before "ready" lets the driver see the process end
        // instead of waiting out its time limit.
        if (!quick)
            return 2;
        quickMain = quick->findChild<QQuickItem*>("main");
        quickOther = quick->findChild<QQuickItem*>("other");
        quick->requestActivate();
    } else {
        window.setWindowTitle(title);
        auto* layout = new QVBoxLayout(&window);
        if (kind == "text") {
            text = new QTextEdit;
            text->setPlainText(parser.value("text"));
            layout->addWidget(text);
        } else {
            // Also the fallback for a kind that is not recognised. A password field is the same
            // widget with another echo mode, so the commands for a line edit work on it unchanged.
            line = new QLineEdit(parser.value("text"));
            if (kind == "password")
                line->setEchoMode(QLineEdit::Password);
            layout->addWidget(line);
        }
        other = new QLineEdit;
        layout->addWidget(other);
        window.resize(480, 200);
        window.show();
        window.activateWindow();
        (line ? static_cast<QWidget*>(line) : text)->setFocus();
    }
    // Built for each kind of field but kept hidden until the "second" command, which uses it to
    // draw the focus away from the main window.
    QWidget second;
    second.setWindowTitle(title + " 2");
    auto* secondLayout = new QVBoxLayout(&second);
    secondLayout->addWidget(new QLineEdit);

    // Reads the main field. For a password field, text() gives the real characters and not the
    // masked display.
    auto value = [&]() -> QString {
        if (line) return line->text();
        if (text) return text->toPlainText();
        return quickMain->property("text").toString();
    };

    // For the benchmarks: when the text became visible here, on the clock both processes share.
    std::FILE* stamps = parser.isSet("stamps") ? std::fopen(QFile::encodeName(parser.value("stamps")).constData(), "w") : nullptr;
    // Writes nanoseconds and the text in hex, so 12 s and 345 ns become 12000000345. The flush
    // passes the line on at once. The pipe must be open, which the connections below check first.
    auto stamp = [&] {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stamps, "%lld %s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     value().toUtf8().toHex().constData());
        std::fflush(stamps);
    };
    // The signals also fire for changes made by "set", so those are stamped like typed ones. The
    // Quick field gets no stamps.
    if (stamps && line)
        QObject::connect(line, &QLineEdit::textChanged, stamp);
    else if (stamps && text)
        QObject::connect(text, &QTextEdit::textChanged, stamp);

    // Commands arrive through the event loop, so between them the window goes on handling keys,
    // focus changes and clipboard requests.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        // One read for each activation: a second read could block on an empty pipe and freeze the
        // window.
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // End of input is the normal way to stop, as the driver closes its write channel when it
        // is done; a read error ends the program too.
        if (n <= 0) {
            app.quit();
            return;
        }
        buffer.append(chunk, n);
        qsizetype end;
        // A read may end in the middle of a command or bring several. From "val" and then
        // "ue\nactive\n" the first read runs nothing and the second runs two commands in order; an
        // unfinished tail stays in the buffer.
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            const QString verb = command.section(' ', 0, 0);
            // Everything after the first space, so "set a b" keeps its inner space and sets "a b".
            const QString rest = command.section(' ', 1);
            // Moves the focus between fields of the main window and does not activate that window;
            // "active" tells whether the program has the keyboard.
            if (verb == "focus") {
                if (quick)
                    (rest == "other" ? quickOther : quickMain)->forceActiveFocus();
                else if (rest == "other")
                    other->setFocus();
                else
                    (line ? static_cast<QWidget*>(line) : text)->setFocus();
                reply("ok");
            } else if (verb == "active") {
                // Whether one of its windows has the keyboard (a system dialog may have taken it).
                reply(QGuiApplication::focusWindow() ? "yes" : "no");
            } else if (verb == "set") {
                // As a user's edit: the caret ends after the text.
                if (line) line->setText(rest);
                else if (text) { text->setPlainText(rest); text->moveCursor(QTextCursor::End); }
                else quickMain->setProperty("text", rest);
                reply("ok");
            } else if (verb == "select") {
                // Start and length count UTF-16 units. A missing or unreadable number becomes 0,
                // so "select 2" leaves an empty selection at 2.
                const int start = rest.section(' ', 0, 0).toInt();
                const int length = rest.section(' ', 1, 1).toInt();
                if (line) line->setSelection(start, length);
                else if (text) {
                    QTextCursor cursor = text->textCursor();
                    // The first call places anchor and caret together, the second moves the caret
                    // alone: "select 2 3" anchors at 2 and ends at 5. The cursor is a copy and
                    // takes effect when it is set back.
                    cursor.setPosition(start);
                    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                    text->setTextCursor(cursor);
                } else QMetaObject::invokeMethod(quickMain, "select", Q_ARG(int, start), Q_ARG(int, start + length));
                reply("ok");
            } else if (verb == "caret") {
                const int position = rest.toInt();
                if (line) line->setCursorPosition(position);
                else if (text) { QTextCursor cursor = text->textCursor(); cursor.setPosition(position); text->setTextCursor(cursor); }
                else quickMain->setProperty("cursorPosition", position);
                reply("ok");
            } else if (verb == "copy") {
                // Two targets, one of them binary, owned by this process.
                auto* mime = new QMimeData;
                // The two arguments are hex, so the bytes may include zeros, spaces and newlines.
                mime->setData("text/plain", QByteArray::fromHex(rest.section(' ', 0, 0).toLatin1()));
                mime->setData("application/x-sovri-test", QByteArray::fromHex(rest.section(' ', 1, 1).toLatin1()));
                QGuiApplication::clipboard()->setMimeData(mime);
                // The clipboard now owns the mime object. Asking who owns the clipboard shows
                // whether the platform took the offer.
                reply(QGuiApplication::clipboard()->ownsClipboard() ? "ok" : "refused");
            } else if (verb == "clipboard") {
                // Every format and its bytes, read from whoever owns the clipboard.
                const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
                // The text "hi" alone would answer "clip text/plain=6869"; with no contents the
                // answer is the bare word.
                QByteArray answer = "clip";
                for (const QString& format : mime ? mime->formats() : QStringList()) {
                    // These are targets of the X11 selection protocol, not contents that someone
                    // copied.
                    if (format == "TARGETS" || format == "MULTIPLE" || format == "TIMESTAMP" || format == "SAVE_TARGETS")
                        continue;
                    answer += ' ' + format.toUtf8() + '=' + mime->data(format).toHex();
                }
                reply(answer);
            } else if (verb == "value") {
                // The main field's, or with "other" the second field's.
                const QString shown = rest != "other" ? value()
                                      : quick       ? quickOther->property("text").toString()
                                                    : other->text();
                // Hex keeps a text of several lines within one answer. The driver cuts off the six
                // characters of "value " before decoding.
                reply("value " + shown.toUtf8().toHex());
            } else if (verb == "second") {
                second.show();
                second.activateWindow();
                second.raise();
                reply("ok");
            } else if (verb == "pid") {
                // The driver compares this with the id of the process it started.
                reply(QByteArray::number(qint64(getpid())));
            } else {
                // Unknown commands are answered as well, because the driver counts one line for
                // each command it sent.
                reply("unknown");
            }
        }
    });
    // Printed before the event loop runs, so it shows only that the window has been set up; the
    // first command answered shows that the loop is running.
    reply("ready");
    return app.exec();
}
