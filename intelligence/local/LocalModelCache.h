#pragma once

#include "intelligence/local/DownloadCheckpoint.h"

#include <QString>

#include <optional>

namespace sovri {

class PosixFileSystem;

// The files the local model runtime keeps in the models folder beside the hub client's cache: the
// readiness marker of each model that loaded once, and the one download checkpoint.
class LocalModelCache {
public:
    static QString checkpointFileName() { return QStringLiteral(".sovri-model-download.json"); }
    // "." + the identifier with "/" as "--" and then ":" as "-" + ".ready".
    static QString markerName(const QString &modelIdentifier);

    explicit LocalModelCache(QString folder);
    LocalModelCache(QString folder, PosixFileSystem &fileSystem);

    const QString &folder() const { return m_folder; }

    // The marker and the model file it stands for are both there. A marker whose model file has
    // gone (deleted by hand, say) would otherwise promise a model that must be downloaded again.
    bool isModelReady(const QString &modelIdentifier) const;
    // The downloaded model file the identifier selects, or an empty text.
    QString modelFile(const QString &modelIdentifier) const;

    // Creates the folder when needed. Throws FileSystemError.
    void writeMarker(const QString &modelIdentifier);

    // Absent when the file is missing, unreadable or not a valid checkpoint.
    std::optional<DownloadCheckpoint> readCheckpoint() const;
    // Atomic; creates the folder when needed. Throws FileSystemError or json::EncodingError.
    void saveCheckpoint(const DownloadCheckpoint &checkpoint);
    // A missing checkpoint is no error. Throws FileSystemError.
    void removeCheckpoint();

    // Deletes every partial download ("*.incomplete", "*.resume-data") anywhere in the folder,
    // then the checkpoint; completed files and markers stay. Nothing happens when the folder does
    // not exist. The first deletion that fails stops it and is thrown (FileSystemError).
    void removeDownloadArtifacts();

private:
    QString m_folder;
    PosixFileSystem *m_fileSystem;
};

} // namespace sovri
