/*
 * Turns the XDG search path into desktop entries. dataFolders() orders the base folders,
 * applicationFolders() derives the applications folders from them, and all() and find() walk these
 * from first to last, so the earliest readable file with an id wins. Both let a Hidden winner end
 * the search for its id, so they agree on what an id stands for. NoDisplay, Type and TryExec play
 * no part in that: isListed() tests them, and neither walk calls it.
 */
#include "linux/desktop/XdgApplicationEntries.h"

#include "core/storage/XdgBaseDirectories.h"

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
    // The iterator promises no order. Sorting keeps the winner the same from run to run when two
    // files in a folder share an id, as "a-b.desktop" and "a/b.desktop" do.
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
    // A missing TryExec is no obstacle; one that names a program resolveExecutable() cannot find
    // is.
    if (const auto tryExec = entry.string(QStringLiteral("TryExec")); tryExec && !resolveExecutable(*tryExec))
        return false;
    return true;
}

QStringList XdgApplicationEntries::dataFolders(const QProcessEnvironment& environment)
{
    QStringList folders{QDir::cleanPath(XdgBaseDirectories::dataHome(environment))};
    for (const QString& dir : XdgBaseDirectories::dataDirectories(environment)) {
        // Cleaned before the comparison, so "/usr/share/" and "/usr/share" count as one folder,
        // which keeps its earliest place.
        const QString folder = QDir::cleanPath(dir);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QStringList XdgApplicationEntries::applicationFolders(const QProcessEnvironment& environment)
{
    QStringList folders;
    for (const QString& folder : dataFolders(environment))
        folders.append(applicationsFolder(folder));
    return folders;
}

QList<XdgApplicationEntry> XdgApplicationEntries::all(const QProcessEnvironment& environment)
{
    QList<XdgApplicationEntry> entries;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders(environment)) {
        for (const QString& path : desktopFilesIn(folder)) {
            const QString id = DesktopEntry::desktopFileId(folder, path);
            if (seen.contains(id))
                continue;
            // An unreadable copy does not hide the next one.
            auto entry = DesktopEntry::read(path);
            if (!entry)
                continue;
            seen.insert(id);
            // A Hidden copy deletes the id: it hides the copies after it and is not listed itself.
            if (entry->boolean(QStringLiteral("Hidden")))
                continue;
            entries.append({id, path, std::move(*entry)});
        }
    }
    return entries;
}

std::optional<XdgApplicationEntry> XdgApplicationEntries::find(const QString& id, const QProcessEnvironment& environment)
{
    for (const QString& folder : applicationFolders(environment)) {
        // The id's dashes may stand for subfolders: compare ids rather than guess the file name.
        const QString direct = folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
        QStringList candidates{direct};
        // Without a dash the file can only lie directly in the folder, so one path is enough. With
        // one, as in "a-b", the whole tree has to be listed.
        if (id.contains(QLatin1Char('-')))
            candidates = desktopFilesIn(folder);
        for (const QString& path : candidates) {
            if (DesktopEntry::desktopFileId(folder, path) != id)
                continue;
            auto entry = DesktopEntry::read(path);
            if (!entry)
                continue;
            // The search stops here instead of going on: a copy in a later folder must not bring a
            // deleted id back.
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
    // findExecutable() gives an empty string when PATH has no such program, which the check below
    // catches. A relative path such as "bin/tool" is refused, as its meaning would depend on the
    // working directory.
    if (!program.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(program);
    else if (!QDir::isAbsolutePath(program))
        return std::nullopt;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    // Two links to the same file give the same string, so results can be compared as text.
    return info.canonicalFilePath();
}

}  // namespace sovri
