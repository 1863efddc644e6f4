#pragma once

// A target window for the desktop tests and benchmarks: the test tree's small Qt program with one
// kind of text field, in a process of its own, driven one command per line.

#include "tests/support/Settle.h"

#include "core/contracts/ContextCapturing.h"
#include "core/model/SovriError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>
#include <memory>

namespace sovri {

// Runs the event loop while waiting: this process serves the clipboard the targets read.
inline bool spinUntil(const std::function<bool()>& done, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// One target program (SOVRI_TEST_TARGET), answering a command per line.
class TargetWindow {
public:
    // The Qt target, or the GTK one (a native Wayland client; its program is a script the
    // system's python3 runs).
    enum class Toolkit { qt, gtk };

    explicit TargetWindow(const QStringList& arguments, Toolkit toolkit = Toolkit::qt)
    {
        const QStringList common {QStringLiteral("--desktop-file"), QStringLiteral("app.sovri.testtarget")};
        if (toolkit == Toolkit::gtk) {
#ifdef SOVRI_TEST_GTK_TARGET
            m_process.setProgram(QStringLiteral("/usr/bin/python3"));
            m_process.setArguments(QStringList {QStringLiteral(SOVRI_TEST_GTK_TARGET)} + arguments + common);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
            m_process.setProcessEnvironment(environment);
#endif
        } else {
            m_process.setProgram(QStringLiteral(SOVRI_TEST_TARGET));
            m_process.setArguments(arguments + common);
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // A Qt Quick target under the sanitizers on a busy machine takes far longer than the rest
        // to start; ready is its first answer from a running event loop.
        m_ready = read(startUpMilliseconds) == "ready" && command("pid", startUpMilliseconds) == QByteArray::number(pid());
    }
    ~TargetWindow()
    {
        m_process.closeWriteChannel();
        if (!spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, 3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    bool ready() const { return m_ready; }
    qint32 pid() const { return qint32(m_process.processId()); }

    QByteArray command(const QByteArray& line, int milliseconds = answerMilliseconds)
    {
        m_process.write(line + '\n');
        return read(milliseconds);
    }
    // Sends without waiting for the answer (from inside a running delivery, or while this thread
    // runs no event loop).
    void send(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
        m_unanswered++;
    }
    // The main field's text, or with "other" the second field's.
    QString value(const QByteArray& field = {})
    {
        const QByteArray answer = command(field.isEmpty() ? QByteArray("value") : "value " + field);
        return QString::fromUtf8(QByteArray::fromHex(answer.mid(6)));
    }

private:
    static constexpr int startUpMilliseconds = 30000;
    static constexpr int answerMilliseconds = 10000;

    QByteArray read(int milliseconds)
    {
        QByteArray line;
        do {
            if (!spinUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, milliseconds))
                return {};
            line = m_process.readLine().trimmed();
        } while (m_unanswered-- > 0);
        m_unanswered = 0;
        return line;
    }

    QProcess m_process;
    bool m_ready = false;
    int m_unanswered = 0;
};

// A target as a native Wayland client of the compositor at WAYLAND_DISPLAY, not yet focused; this
// process stays on its own platform (the X display the program is a client of). Null when it did
// not start.
inline std::unique_ptr<TargetWindow> startWaylandTarget(const QStringList& arguments, TargetWindow::Toolkit toolkit)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    auto target = std::make_unique<TargetWindow>(arguments, toolkit);
    qputenv("QT_QPA_PLATFORM", platform);
    return target->ready() ? std::move(target) : nullptr;
}

// The targets set no application id: a desktop entry in `dataFolder` names their window class, and
// XDG_DATA_HOME points there so that the context capture finds it. With `namesProgram`, its Exec=
// is the target program, for desktops that name a window by its process alone (GNOME's native ones).
inline bool installTargetDesktopEntry(const QString& dataFolder, bool namesProgram = false)
{
    if (!QDir().mkpath(dataFolder + QStringLiteral("/applications")))
        return false;
    QFile entry(dataFolder + QStringLiteral("/applications/app.sovri.testtarget.desktop"));
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    // Quoted, should the build folder hold a space; one that needs escapes is not worth them.
    const QByteArray program = QFile::encodeName(QStringLiteral(SOVRI_TEST_TARGET));
    for (const char special : {'\\', '"', '`', '$'}) {
        if (namesProgram && program.contains(special))
            return false;
    }
    entry.write("[Desktop Entry]\nType=Application\nName=Sovri Target\nExec=" + (namesProgram ? '"' + program + '"' : "true")
                + "\nStartupWMClass=sovri_test_target\n");
    entry.close();
    qputenv("XDG_DATA_HOME", dataFolder.toUtf8());
    return true;
}

#ifdef SOVRI_TEST_GTK_TARGET
// The GTK target's desktop entry in `dataFolder` (see installTargetDesktopEntry): its application
// id names its native window, its Exec= the script, for GNOME, which names a window by its process.
inline bool installGtkTargetDesktopEntry(const QString& dataFolder)
{
    const QByteArray script = QFile::encodeName(QStringLiteral(SOVRI_TEST_GTK_TARGET));
    for (const char special : {'\\', '"', '`', '$'}) {
        if (script.contains(special))
            return false;
    }
    QFile entry(dataFolder + QStringLiteral("/applications/app.sovri.testgtk.desktop"));
    if (!QDir().mkpath(dataFolder + QStringLiteral("/applications")) || !entry.open(QIODevice::WriteOnly))
        return false;
    entry.write("[Desktop Entry]\nType=Application\nName=Sovri GTK Target\nExec=/usr/bin/python3 \"" + script + "\"\n");
    entry.close();
    qputenv("XDG_DATA_HOME", dataFolder.toUtf8());
    return true;
}
#endif

// A delivery's failure as the tests compare it: an insertion failure's reason, else the kind.
inline QString deliveryFailureText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SovriError& failure) {
        return failure.kind() == SovriError::Kind::insertionFailed ? failure.reason() : failure.kindName();
    } catch (...) {
        return QStringLiteral("other");
    }
    return {};
}

// The context once `target` holds the focus and shows its element on the bus.
inline CapturedContext captureFocusIn(ContextCapturing& capture, const TargetWindow& target)
{
    CapturedContext context;
    spinUntil([&] {
        context = settle(capture.captureCurrentContext()).value.value_or(CapturedContext {});
        return context.processIdentifier == target.pid() && context.focusedElementAvailable && context.bundleIdentifier;
    }, 8000);
    return context;
}

// The same for a password field, once the capture calls it secure.
inline CapturedContext captureSecureFocusIn(ContextCapturing& capture, const TargetWindow& target)
{
    CapturedContext context;
    spinUntil([&] {
        context = settle(capture.captureCurrentContext()).value.value_or(CapturedContext {});
        return context.processIdentifier == target.pid() && context.isSecureField;
    }, 10000);
    return context;
}

}  // namespace sovri
