#include "app/session/AppSessionAudioFileStore.h"

#include "core/model/BareFileName.h"
#include "core/model/SovriError.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "linux/recordings/DictationRecordings.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>
#include <ctime>

namespace sovri {

namespace {

// Something else removing the file first is no failure.
void removeIfPresent(PosixFileSystem& files, const QString& path)
{
    try {
        files.removeItem(path);
    } catch (const FileSystemError& error) {
        if (error.errorNumber() != ENOENT)
            throw;
    }
}

}  // namespace

AppSessionAudioFileStore::AppSessionAudioFileStore(QString audioDirectory) : m_audioDirectory(std::move(audioDirectory))
{
}

QDateTime AppSessionAudioFileStore::fileClockNow()
{
    // The kernel stamps files from its coarse clock, which may lag the precise one by a tick: a
    // file written after this instant never carries an earlier time.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return QDateTime::fromMSecsSinceEpoch(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000, Qt::UTC);
}

QCoro::Task<> AppSessionAudioFileStore::deleteRecording(std::optional<QString> relativePath)
{
    // A stored name is joined to the folder only as one plain component: "..", "." and paths with a
    // folder part would reach outside it.
    if (!relativePath || !isBareFileName(*relativePath))
        co_return;
    const QString name = *relativePath;
    const QString path = QDir(m_audioDirectory).filePath(name);
    auto job = [path, name] {
        PosixFileSystem& files = PosixFileSystem::shared();
        try {
            const std::optional<ItemAttributes> item = files.attributes(path);
            if (!item)
                return;
            // A folder of that name is not a recording; removal never recurses.
            if (item->type == FileType::directory)
                throw FileSystemError(EISDIR, path);
            removeIfPresent(files, path);
        } catch (const FileSystemError& error) {
            throw SovriError::localData(
                QCoreApplication::translate("Localizable", "无法删除录音 %1：%2").arg(name, error.description()));
        }
    };
    co_await m_executor.run(std::move(job));
}

QCoro::Task<> AppSessionAudioFileStore::removeOrphanedRecordings(QSet<QString> keeping, QDateTime modifiedBefore)
{
    const QString folder = m_audioDirectory;
    auto job = [folder, keeping = std::move(keeping), modifiedBefore] {
        PosixFileSystem& files = PosixFileSystem::shared();
        try {
            if (!files.isDirectoryFollowingLinks(folder))
                return;
            for (const QString& name : files.contentsOfDirectory(folder)) {
                // Only files named as this program names its recordings: another program's
                // ".caf" in the folder is not ours to remove.
                if (!DictationRecordings::isRecordingName(name) || keeping.contains(name))
                    continue;
                const QString path = QDir(folder).filePath(name);
                const std::optional<ItemAttributes> item = files.attributes(path);
                // Gone meanwhile, not a plain file, or written since the clean-up began (a capture
                // in flight whose entry does not exist yet).
                if (!item || item->type != FileType::regular || !(item->modificationDate < modifiedBefore))
                    continue;
                removeIfPresent(files, path);
            }
        } catch (const FileSystemError& error) {
            throw SovriError::localData(
                QCoreApplication::translate("Localizable", "无法完成录音目录清理：%1").arg(error.description()));
        }
    };
    co_await m_executor.run(std::move(job));
}

}  // namespace sovri
