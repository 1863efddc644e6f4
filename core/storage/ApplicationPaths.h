#pragma once

#include "core/storage/PosixFileSystem.h"

#include <QProcessEnvironment>
#include <QString>

namespace sovri {

// Where everything the program keeps lives: one data folder per application identity, with fixed
// names inside it. Every location is derived from the root, so no other layout can be built.
class ApplicationPaths {
public:
    explicit ApplicationPaths(const QString& rootDirectory);

    // The data folder of an identity: $XDG_DATA_HOME/<identity> when $XDG_DATA_HOME is absolute,
    // else ~/.local/share/<identity>, from the environment given (by default the process's now).
    // Neither creates nor examines anything.
    static ApplicationPaths live(const QString& bundleIdentifier,
                                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // The legacy identity's folder; only ever read and moved by the migration, never prepared.
    static ApplicationPaths legacy(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    const QString& rootDirectory() const { return m_rootDirectory; }
    const QString& historyFile() const { return m_historyFile; }
    const QString& dictionaryFile() const { return m_dictionaryFile; }
    const QString& dictionarySuggestionsFile() const { return m_dictionarySuggestionsFile; }
    const QString& preferencesFile() const { return m_preferencesFile; }
    const QString& aiUsageFile() const { return m_aiUsageFile; }
    const QString& audioDirectory() const { return m_audioDirectory; }
    const QString& modelsDirectory() const { return m_modelsDirectory; }

    // Creates the data folder (0700, with any missing parents) and its Audio and Models folders
    // (0700: recordings and model files are the user's alone), and narrows an existing data folder
    // to 0700. Stops at the first failure and throws
    // FileSystemError; what was created before stays.
    void prepareDirectories() const;

    bool operator==(const ApplicationPaths&) const = default;

private:
    QString m_rootDirectory;
    QString m_historyFile;
    QString m_dictionaryFile;
    QString m_dictionarySuggestionsFile;
    QString m_preferencesFile;
    QString m_aiUsageFile;
    QString m_audioDirectory;
    QString m_modelsDirectory;
};

// Sets the item at the path to 0700 when one exists there; does nothing when nothing does.
void applyOwnerOnlyPermissions(const QString& path, PosixFileSystem& fileSystem = PosixFileSystem::shared());

}  // namespace sovri
