#pragma once

#include "core/storage/ApplicationPaths.h"
#include "linux/audio/AudioFormat.h"
#include "linux/recordings/AudioFileWriter.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace sovri {

// The kept dictations: one ".caf" file per capture in the data folder's "Audio" folder, named by a
// fresh lower-case UUID. The name alone is the recording's relative path, which the transcription
// and the history entry carry.
class DictationRecordings {
public:
    struct PreparedRecording {
        std::shared_ptr<AudioFileWriter> writer;
        QString relativePath;
    };

    explicit DictationRecordings(ApplicationPaths paths);

    // Prepares the data folders and creates the file for a capture in the microphone's format.
    // Throws FileSystemError or AudioFileError.
    PreparedRecording prepareRecording(const AudioFormat& format) const;

    // The end of a capture that keeps its recording: closes the file and answers the name to
    // report, or none when a write or the close failed (the file is deleted then: a recording with
    // a gap or without its length is worth nothing). Releases the caller's reference to the writer.
    std::optional<QString> finishRecording(std::shared_ptr<AudioFileWriter> writer, const QString& relativePath) const;

    // Deletes the recording of that name. Only names of our own form (`<lower-case uuid>.caf`) are
    // touched: anything else, a path with a folder part, "." or ".." deletes nothing. A failed
    // removal is logged, and the start-up reconciliation tries again. Never throws.
    void deleteRecording(const QString& relativePath) const;

    // `<lower-case uuid>.caf`, 40 characters.
    static bool isRecordingName(QStringView name);
    // The file of a recording name, none for a name that is not one.
    std::optional<QString> fileOf(const QString& relativePath) const;

private:
    ApplicationPaths m_paths;
};

}  // namespace sovri
