#pragma once

// A crowded desktop for the benchmarks of the desktop lookups (link SovriBenchDesktopCrowd and add
// a dependency on bench_crowd_windows): many desktop entries in a folder and many client windows of
// another process in the headless session.

#include "ChildProcess.h"
#include "HeadlessDesktop.h"
#include "linux/desktop/DesktopEntry.h"
#include "linux/desktop/X11ClientList.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace sovri::bench {

// The program that opens the windows (bench/support/crowd_windows.cpp).
inline QString crowdWindowsProgram()
{
    return QStringLiteral(SOVRI_BENCH_CROWD_WINDOWS);
}

// Writes `count` desktop entries crowd-000.desktop … into `folder` (an applications folder, made
// when missing), shaped like a desktop's: every third names a window class of the crowd
// (StartupWMClass=Crowd-<n>), every fifth starts a script through python3, the others a program of
// their own that is not installed; the last starts the crowd's program, so a crowd window without
// a class entry is matched by its program. False when a file cannot be written.
inline bool writeCrowdEntries(const QString& folder, int count = 300)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        QString exec = QStringLiteral("/opt/crowd/bin/crowd-") + number + QStringLiteral(" %U");
        if (i == count - 1)
            exec = DesktopEntry::quoteExec({crowdWindowsProgram()});
        else if (i % 5 == 0)
            exec = QStringLiteral("python3 /opt/crowd/lib/crowd-") + number + QStringLiteral(".py");
        QByteArray text = "[Desktop Entry]\nType=Application\nName=Crowd " + number.toUtf8() + "\nName[zh_CN]=人群 "
                          + number.toUtf8() + "\nIcon=crowd-" + number.toUtf8() + "\nExec="
                          + DesktopEntry::escapeString(exec).toUtf8() + "\nCategories=Utility;\n";
        if (i % 3 == 0)
            text += "StartupWMClass=Crowd-" + number.toUtf8() + "\n";
        QFile file(folder + QStringLiteral("/crowd-") + number + QStringLiteral(".desktop"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return false;
    }
    return true;
}

// `count` client windows of one other process on $DISPLAY (the headless session's), open until
// close() or the end of the object; open() returns once the window manager lists them all.
class CrowdWindows {
public:
    ~CrowdWindows() { close(); }

    bool open(int count = 30, QString* error = nullptr)
    {
        const QString folder = HeadlessDesktop::current() ? HeadlessDesktop::current()->folder() : QDir::tempPath();
        if (!m_process.start(crowdWindowsProgram(), {QString::number(count)}, {},
                             folder + QStringLiteral("/crowd-windows.log"), error))
            return false;
        const qint64 pid = m_process.pid();
        return m_process.waitUntilReady(
            [pid, count] {
                const QList<X11Client> clients = X11ClientList::read();
                return std::count_if(clients.cbegin(), clients.cend(), [pid](const X11Client& c) { return c.pid == pid; })
                    >= count;
            },
            std::chrono::seconds(20), error);
    }
    void close() { m_process.stop(); }
    qint64 pid() const { return m_process.pid(); }

private:
    ChildProcess m_process;
};

}  // namespace sovri::bench
