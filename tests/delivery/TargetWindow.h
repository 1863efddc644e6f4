#pragma once

// A target window for the desktop tests and benchmarks: the test tree's small Qt program with one
// kind of text field, in a process of its own, driven one command per line.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <functional>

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
    explicit TargetWindow(const QStringList& arguments)
    {
        m_process.setProgram(QStringLiteral(SOVRI_TEST_TARGET));
        m_process.setArguments(arguments + QStringList {QStringLiteral("--desktop-file"), QStringLiteral("app.sovri.testtarget")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_ready = read() == "ready";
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

    QByteArray command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        return read();
    }
    // Sends without waiting for the answer (from inside a running delivery).
    void send(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_unanswered++;
    }
    QString value()
    {
        const QByteArray answer = command("value");
        return QString::fromUtf8(QByteArray::fromHex(answer.mid(6)));
    }

private:
    QByteArray read()
    {
        QByteArray line;
        do {
            if (!spinUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }))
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

}  // namespace sovri
