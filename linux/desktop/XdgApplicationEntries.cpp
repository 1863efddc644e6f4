#include "linux/desktop/XdgApplicationEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace sovri {

namespace {

QString applicationsFolder(const QString& dataFolder)
{
    return QDir::cleanPath(dataFolder + QStringLiteral("/applications"));
}

QStringList desktopFilesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

}  // namespace

bool XdgApplicationEntry::isListed() const
{
    if (entry.boolean(QStringLiteral("Hidden")) || entry.boolean(QStringLiteral("NoDisplay")))
        return false;
    if (entry.string(QStringLiteral("Type")) != QStringLiteral("Application"))
        return false;
    if (const auto tryExec = entry.string(QStringLiteral("TryExec")); tryExec && !resolveExecutable(*tryExec))
        return false;
    return true;
}

std::optional<QString> XdgApplicationEntry::executable() const
{
    const auto exec = entry.string(QStringLiteral("Exec"));
    if (!exec)
        return std::nullopt;
    const auto arguments = DesktopEntry::splitExec(*exec);
    if (!arguments || arguments->isEmpty())
        return std::nullopt;
    return resolveExecutable(arguments->first());
}

QStringList XdgApplicationEntries::dataFolders()
{
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(QDir::cleanPath(dataHome));

    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : dataDirs) {
        const QString folder = QDir::cleanPath(dir);
        if (QDir::isAbsolutePath(dir) && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList XdgApplicationEntries::applicationFolders()
{
    QStringList folders;
    for (const QString& folder : dataFolders())
        folders.append(applicationsFolder(folder));
    return folders;
}

QList<XdgApplicationEntry> XdgApplicationEntries::all()
{
    QList<XdgApplicationEntry> entries;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders()) {
        for (const QString& path : desktopFilesIn(folder)) {
            const QString id = DesktopEntry::desktopFileId(folder, path);
            if (seen.contains(id))
                continue;
            // An unreadable copy does not hide the next one.
            auto entry = DesktopEntry::read(path);
            if (!entry)
                continue;
            seen.insert(id);
            entries.append({id, path, std::move(*entry)});
        }
    }
    return entries;
}

std::optional<XdgApplicationEntry> XdgApplicationEntries::find(const QString& id)
{
    for (const QString& folder : applicationFolders()) {
        // The id's dashes may stand for subfolders: compare ids rather than guess the file name.
        const QString direct = folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
        QStringList candidates{direct};
        if (id.contains(QLatin1Char('-')))
            candidates = desktopFilesIn(folder);
        for (const QString& path : candidates) {
            if (DesktopEntry::desktopFileId(folder, path) != id)
                continue;
            auto entry = DesktopEntry::read(path);
            if (!entry)
                continue;
            if (entry->boolean(QStringLiteral("Hidden")))
                return std::nullopt;
            return XdgApplicationEntry{id, path, std::move(*entry)};
        }
    }
    return std::nullopt;
}

std::optional<QString> resolveExecutable(const QString& program)
{
    if (program.isEmpty())
        return std::nullopt;
    QString path = program;
    if (!program.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(program);
    else if (!QDir::isAbsolutePath(program))
        return std::nullopt;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    return info.canonicalFilePath();
}

}  // namespace sovri
