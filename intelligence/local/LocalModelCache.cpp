/*
 * Turns a model identifier into files under one folder and answers from the disk alone, keeping no
 * state between calls. A model counts as ready only when its marker exists and a non-empty model
 * file can still be found. The checkpoint is written, read and removed independently of the
 * markers. Errors in writing or deleting reach the caller as exceptions, while reading a
 * checkpoint turns failures into an absent value.
 */
#include "intelligence/local/LocalModelCache.h"

#include "core/model/BareFileName.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "intelligence/hub/ModelIdentifier.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace sovri {

QString LocalModelCache::markerName(const QString &modelIdentifier)
{
    // "a/b:q" becomes ".a--b-q.ready": with the separators replaced, the marker can sit directly
    // in the folder.
    QString name = modelIdentifier;
    name.replace(QLatin1Char('/'), QLatin1String("--"));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QLatin1Char('.') + name + QLatin1String(".ready");
}

LocalModelCache::LocalModelCache(QString folder) : LocalModelCache(std::move(folder), PosixFileSystem::shared()) {}

LocalModelCache::LocalModelCache(QString folder, PosixFileSystem &fileSystem)
    : m_folder(std::move(folder)), m_fileSystem(&fileSystem)
{
}

// Lists the files below the repository's folder by relative path and lets the identifier choose
// among them. A malformed identifier, a missing folder, no match or a chosen file of zero bytes
// gives an empty text.
QString LocalModelCache::modelFile(const QString &modelIdentifier) const
{
    const auto identifier = ModelIdentifier::parse(modelIdentifier);
    if (!identifier)
        return QString();
    const QString repositoryFolder = QDir(m_folder).filePath(identifier->cacheFolderName());
    QStringList present;
    QDirIterator it(repositoryFolder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        present.append(QDir(repositoryFolder).relativeFilePath(it.next()));
    const QString selected = identifier->selectFile(present);
    if (selected.isEmpty())
        return QString();
    const QString path = QDir(repositoryFolder).filePath(selected);
    return QFileInfo(path).size() > 0 ? path : QString();
}

bool LocalModelCache::isModelReady(const QString &modelIdentifier) const
{
    // The cheap marker test comes first, so the folder walk in modelFile is skipped for models
    // without one.
    const QString marker = markerName(modelIdentifier);
    if (!isBareFileName(marker) || !m_fileSystem->exists(QDir(m_folder).filePath(marker)))
        return false;
    return !modelFile(modelIdentifier).isEmpty();
}

void LocalModelCache::writeMarker(const QString &modelIdentifier)
{
    // Checked before anything is created, so a refused identifier leaves the disk unchanged.
    const QString marker = markerName(modelIdentifier);
    if (!isBareFileName(marker))
        throw FileSystemError(EINVAL, QDir(m_folder).filePath(marker));
    m_fileSystem->createDirectory(m_folder, true);
    // The content stays empty because isModelReady looks only at whether the marker exists.
    m_fileSystem->writeAtomically(QDir(m_folder).filePath(marker), QByteArray());
}

std::optional<DownloadCheckpoint> LocalModelCache::readCheckpoint() const
{
    try {
        return json::decodeDocument<DownloadCheckpoint>(
            m_fileSystem->readFile(QDir(m_folder).filePath(checkpointFileName())));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void LocalModelCache::saveCheckpoint(const DownloadCheckpoint &checkpoint)
{
    // Encoded before the disk is touched: if that throws, the previous checkpoint stays as it was.
    const QByteArray bytes = json::encodeDocument(checkpoint);
    m_fileSystem->createDirectory(m_folder, true);
    m_fileSystem->writeAtomically(QDir(m_folder).filePath(checkpointFileName()), bytes);
}

void LocalModelCache::removeCheckpoint()
{
    const QString path = QDir(m_folder).filePath(checkpointFileName());
    if (m_fileSystem->exists(path))
        m_fileSystem->removeItem(path);
}

void LocalModelCache::removeDownloadArtifacts()
{
    if (!m_fileSystem->exists(m_folder))
        return;
    // Paths are gathered first and deleted afterwards, so the iterator never walks a tree that is
    // changing under it.
    QStringList partial;
    QDirIterator it(m_folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.endsWith(QLatin1String(".incomplete")) || name.endsWith(QLatin1String(".resume-data")))
            partial.append(path);
    }
    // Deepest first, so that nothing is removed under a folder already gone.
    std::sort(partial.begin(), partial.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &path : partial)
        m_fileSystem->removeItem(path);
    // Last on purpose: when a deletion above throws, the checkpoint is still there.
    removeCheckpoint();
}

} // namespace sovri
