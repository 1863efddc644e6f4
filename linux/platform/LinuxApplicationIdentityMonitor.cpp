#include "linux/platform/LinuxApplicationIdentityMonitor.h"

#include "core/storage/ApplicationIdentity.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/desktop/XdgApplicationEntries.h"
#include "linux/platform/XdgApplicationCatalog.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace sovri {

namespace {

// The program a process runs, as the kernel names it; empty when it is not ours to read.
QString processExecutable(const QString& pid)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"));
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = readlink(link.constData(), target.data(), target.size());
    if (length <= 0 || length >= target.size())
        return {};
    target.truncate(length);
    return QFile::decodeName(target);
}

}  // namespace

QList<pid_t> LinuxApplicationIdentityMonitor::processesRunning(const QString& executable)
{
    QList<pid_t> pids;
    const QString ownPid = QString::number(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(name.toInt(&numeric));
        if (!numeric || name == ownPid)
            continue;
        if (processExecutable(name) == executable)
            pids.append(pid);
    }
    return pids;
}

LinuxApplicationIdentityMonitor::LinuxApplicationIdentityMonitor(QProcessEnvironment environment)
    : m_environment(std::move(environment))
{
}

bool LinuxApplicationIdentityMonitor::legacyApplicationIsRunning()
{
    const QString& legacyId = ApplicationIdentity::legacyBundleIdentifier;
    if (const auto legacy = XdgApplicationEntries::find(legacyId, m_environment)) {
        if (const auto executable = legacy->executable(); executable && !processesRunning(*executable).isEmpty())
            return true;
    }
    // A window counts as the catalog counts it; our own windows are ours, never the legacy's.
    const QList<X11Client> clients = X11ClientList::read();
    if (clients.isEmpty())
        return false;
    const QList<XdgApplicationEntry> entries = XdgApplicationEntries::all(m_environment);
    return std::any_of(clients.cbegin(), clients.cend(), [&](const X11Client& client) {
        return XdgApplicationCatalog::desktopIdOf(client, entries) == legacyId;
    });
}

}  // namespace sovri
