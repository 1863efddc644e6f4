/*
 * Derives the place of each stored file and folder from one root, and creates the folders. live()
 * and legacy() choose the root below the XDG data folder, and the constructor appends the fixed
 * names; up to there only strings are composed. The disk is touched by prepareDirectories() and
 * applyOwnerOnlyPermissions().
 */
#include "core/storage/ApplicationPaths.h"

#include "core/storage/ApplicationIdentity.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/XdgBaseDirectories.h"

#include <cerrno>

namespace sovri {

namespace {

// Octal: read, write and execute for the owner, nothing for others. A folder needs the execute bit
// to be entered.
constexpr mode_t ownerOnly = 0700;

QString join(const QString& folder, const QString& name)
{
    // Avoids a doubled slash: "/data" and "/data/" both give "/data/history.json".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

ApplicationPaths::ApplicationPaths(const QString& rootDirectory)
    : m_rootDirectory(rootDirectory),
      m_historyFile(join(rootDirectory, QStringLiteral("history.json"))),
      m_dictionaryFile(join(rootDirectory, QStringLiteral("dictionary.json"))),
      m_dictionarySuggestionsFile(join(rootDirectory, QStringLiteral("dictionary-suggestions.json"))),
      m_preferencesFile(join(rootDirectory, QStringLiteral("preferences.json"))),
      m_aiUsageFile(join(rootDirectory, QStringLiteral("ai-usage.json"))),
      m_audioDirectory(join(rootDirectory, QStringLiteral("Audio"))),
      m_modelsDirectory(join(rootDirectory, QStringLiteral("Models")))
{
}

ApplicationPaths ApplicationPaths::live(const QString& bundleIdentifier, const QProcessEnvironment& environment)
{
    return ApplicationPaths(join(XdgBaseDirectories::dataHome(environment), bundleIdentifier));
}

ApplicationPaths ApplicationPaths::legacy(const QProcessEnvironment& environment)
{
    return live(ApplicationIdentity::legacyBundleIdentifier, environment);
}

void ApplicationPaths::prepareDirectories() const
{
    PosixFileSystem& fileSystem = PosixFileSystem::shared();
    fileSystem.createDirectory(m_rootDirectory, true, ownerOnly);
    // Narrows a root that was already there with a wider mode, before the folders inside it are
    // made.
    applyOwnerOnlyPermissions(m_rootDirectory, fileSystem);
    fileSystem.createDirectory(m_audioDirectory, true, ownerOnly);
    fileSystem.createDirectory(m_modelsDirectory, true, ownerOnly);
}

void applyOwnerOnlyPermissions(const QString& path, PosixFileSystem& fileSystem)
{
    if (!fileSystem.exists(path))
        return;
    try {
        // The item can also vanish between the check and this call, which gives ENOENT too and
        // counts as nothing to do. Other errors, such as EPERM for an item owned by another user,
        // reach the caller.
        fileSystem.setPermissions(path, ownerOnly);
    } catch (const FileSystemError& error) {
        // A dangling link: nothing exists at the path it names.
        if (error.errorNumber() != ENOENT)
            throw;
    }
}

}  // namespace sovri
