/*
 * Keeps the login setting entirely in one desktop entry on disk. Switching writes or removes that
 * file without asking for its status first, so switching on also replaces an entry that was
 * switched off. The status is worked out from the program and the file together, and the migration
 * uses it both to decide whether to start and to check the outcome.
 */
#include "linux/platform/XdgLoginItemManager.h"

#include "core/storage/ApplicationIdentity.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "core/storage/XdgBaseDirectories.h"
#include "linux/desktop/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace sovri {

// Without an application object Qt has no path to give, so the member can still be empty; status()
// then answers notFound.
XdgLoginItemManager::XdgLoginItemManager(QString executable, QProcessEnvironment environment)
    : m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable)),
      m_environment(std::move(environment))
{
}

QString XdgLoginItemManager::entryPath(const QProcessEnvironment& environment)
{
    return QDir::cleanPath(XdgBaseDirectories::configHome(environment)) + QStringLiteral("/autostart/")
        + ApplicationIdentity::bundleIdentifier + QStringLiteral(".desktop");
}

QByteArray XdgLoginItemManager::entryText(const QString& executable)
{
    // The Exec quoting goes inside the string escaping because a reader undoes them in the
    // opposite order. Both values are filled in by one arg() call, so a "%1" within the program
    // path is not replaced in turn.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(ApplicationIdentity::displayName,
                                  DesktopEntry::escapeString(DesktopEntry::quoteExec({executable})));
    return text.toUtf8();
}

XdgLoginItemManager::Status XdgLoginItemManager::status() const
{
    const QFileInfo program(m_executable);
    // Checked before the entry, so a missing program gives notFound even where a well-formed entry
    // exists.
    if (m_executable.isEmpty() || !program.isFile() || !program.isExecutable())
        return Status::notFound;
    const QString path = entryPath(m_environment);
    const QFileInfo place(path);
    // exists() follows links and is false for a dangling one. The link test keeps that case from
    // passing as an empty place: it goes on, is no file, and ends as notFound.
    if (!place.exists() && !place.isSymLink())
        return Status::notRegistered;
    // Something stands there: a readable entry (a link to one counts), or nothing we may replace.
    const auto entry = place.isFile() ? DesktopEntry::read(path) : std::nullopt;
    if (!entry)
        return Status::notFound;
    if (entry->boolean(QStringLiteral("Hidden")) || entry->string(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return Status::requiresApproval;
    return Status::enabled;
}

bool XdgLoginItemManager::isEnabled() { return status() == Status::enabled; }

void XdgLoginItemManager::setEnabled(bool enabled)
{
    if (enabled)
        registerEntry();
    else
        unregisterEntry();
}

LoginItemIdentityMigrationStatus XdgLoginItemManager::reconcileAfterIdentityMigration(bool enabled)
{
    // Taken before anything changes, since the removal below erases the evidence. With notFound
    // the method leaves the disk untouched.
    const Status start = status();
    if (start == Status::notFound)
        return LoginItemIdentityMigrationStatus::requiresUserReview;
    const bool wasRegistered = start == Status::enabled || start == Status::requiresApproval;
    if (wasRegistered)
        unregisterEntry();
    // With `enabled` false, an entry that was removed gives completed, and an empty place gives
    // requiresUserReview.
    if (!enabled)
        return wasRegistered ? LoginItemIdentityMigrationStatus::completed
                             : LoginItemIdentityMigrationStatus::requiresUserReview;
    registerEntry();
    // Success is judged by reading the entry back, not by the write having returned.
    return status() == Status::enabled ? LoginItemIdentityMigrationStatus::completed
                                       : LoginItemIdentityMigrationStatus::requiresUserReview;
}

void XdgLoginItemManager::registerEntry() const
{
    PosixFileSystem& fileSystem = PosixFileSystem::shared();
    const QString path = entryPath(m_environment);
    // The autostart folder may not exist yet, and the write needs it.
    fileSystem.createDirectory(PosixFileSystem::parentOf(path), true);
    fileSystem.writeAtomically(path, entryText(m_executable));
}

void XdgLoginItemManager::unregisterEntry() const
{
    PosixFileSystem& fileSystem = PosixFileSystem::shared();
    const QString path = entryPath(m_environment);
    // Nothing at the path means nothing to do, so switching off twice does not fail.
    const auto attributes = fileSystem.attributes(path);
    if (!attributes)
        return;
    // A folder in the entry's place is not ours to remove.
    if (attributes->type == FileType::directory)
        throw FileSystemError(EISDIR, path);
    fileSystem.removeItem(path);
}

}  // namespace sovri
