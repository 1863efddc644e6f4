/*
 * Maps recording names to files in the audio directory and carries a recording from creation to
 * its end: prepareRecording() opens a writer under a new name, and finishRecording() closes it and
 * either returns the name or deletes the file. Paths are built in fileOf(), which refuses what
 * isRecordingName() rejects, so a malformed name never reaches the file system.
 */
#include "linux/recordings/DictationRecordings.h"

#include "core/model/BareFileName.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"

#include <QLoggingCategory>
#include <QUuid>

#include <cerrno>

namespace sovri {

Q_LOGGING_CATEGORY(audioCleanupLog, "app.sovri.mac.audio-cleanup")

DictationRecordings::DictationRecordings(ApplicationPaths paths) : m_paths(std::move(paths)) {}

bool DictationRecordings::isRecordingName(QStringView name)
{
    // 40 is 36 UUID characters plus 4 for ".caf".
    if (!isBareFileName(name) || name.size() != 40 || !name.endsWith(u".caf"))
        return false;
    const QStringView uuid = name.left(36);
    for (qsizetype i = 0; i < uuid.size(); ++i) {
        const QChar c = uuid[i];
        // The UUID groups of 8, 4, 4, 4 and 12 digits put the dashes at indexes 8, 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

std::optional<QString> DictationRecordings::fileOf(const QString& relativePath) const
{
    if (!isRecordingName(relativePath))
        return std::nullopt;
    return m_paths.audioDirectory() + u'/' + relativePath;
}

DictationRecordings::PreparedRecording DictationRecordings::prepareRecording(const AudioFormat& format) const
{
    m_paths.prepareDirectories();
    // Lower-casing matters: isRecordingName() rejects A to F, and fileOf() is dereferenced below
    // without a check.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".caf");
    auto writer = std::make_shared<AudioFileWriter>(*fileOf(name), format);
    return {std::move(writer), name};
}

std::optional<QString> DictationRecordings::finishRecording(std::shared_ptr<AudioFileWriter> writer,
                                                            const QString& relativePath) const
{
    // Closing comes before the error is read, because the close itself can add one.
    if (writer)
        writer->close();
    const bool failed = !writer || writer->writeError().has_value();
    writer.reset();
    if (failed) {
        deleteRecording(relativePath);
        return std::nullopt;
    }
    return relativePath;
}

void DictationRecordings::deleteRecording(const QString& relativePath) const
{
    const std::optional<QString> file = fileOf(relativePath);
    if (!file)
        return;
    PosixFileSystem& files = PosixFileSystem::shared();
    try {
        if (files.exists(*file))
            files.removeItem(*file);
    } catch (const FileSystemError& error) {
        // A file that vanished between the check and the removal counts as deleted.
        if (error.errorNumber() == ENOENT)
            return;
        qCCritical(audioCleanupLog, "Recording cleanup will retry during reconciliation: %s, %s",
                   qPrintable(relativePath), qPrintable(error.description()));
    }
}

}  // namespace sovri
