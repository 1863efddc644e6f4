#pragma once

// Client windows of the desktop tests: the window manager's clients of a process, and a window
// of the test's own in a process of its own (sovri_test_window, whose path the test program is
// given as SOVRI_TEST_WINDOW).

#include "linux/desktop/X11ClientList.h"

#include <QProcess>
#include <QRect>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

namespace sovri {

// The window manager's clients of a process with a title.
inline QList<X11Client> windowsOf(qint64 pid, const QString& title)
{
    QList<X11Client> found;
    for (const X11Client& client : X11ClientList::read())
        if (client.pid == pid && client.title == title)
            found.append(client);
    return found;
}

// A client window of the test's own in a process of its own, ended with the case. `kind` is
// "normal" or "utility" (kept off the taskbar).
class HelperWindow {
public:
    HelperWindow(const QString& title, const QString& kind, const QRect& frame) : m_title(title)
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(SOVRI_TEST_WINDOW),
                        {title, kind, QString::number(frame.x()), QString::number(frame.y()),
                         QString::number(frame.width()), QString::number(frame.height())});
    }
    ~HelperWindow() { end(); }
    // The managed window, once the window manager lists it.
    std::optional<unsigned long> window() const
    {
        const QList<X11Client> clients = windowsOf(m_process.processId(), m_title);
        return clients.isEmpty() ? std::nullopt : std::optional<unsigned long>(clients.constFirst().window);
    }
    qint32 pid() const { return qint32(m_process.processId()); }
    void end()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QString m_title;
    QProcess m_process;
};

}  // namespace sovri
