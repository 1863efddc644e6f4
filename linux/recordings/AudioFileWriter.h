#pragma once

#include "core/model/UserFacingError.h"
#include "linux/audio/AudioFormat.h"
#include "linux/audio/AudioPCMBuffer.h"

#include <QString>

#include <mutex>
#include <optional>
#include <stdexcept>

struct sf_private_tag;

namespace sovri {

// A recording file that cannot be made in the audio format.
class AudioFileError : public std::runtime_error, public UserFacingError {
public:
    // `reason`: libsndfile's own words, kept in what() for the log.
    AudioFileError(QString path, QString reason);
    const QString& path() const { return m_path; }
    static QString kindName() { return QStringLiteral("audioFile"); }
    // "无法写入录音文件".
    QString errorDescription() const override;

private:
    QString m_path;
};

// The writer of one dictation's recording: a Core Audio Format file of 32-bit float samples in the
// microphone's own rate and channels, written buffer by buffer from the capture's delivery thread.
// The first failed write is kept and ends the writing; close() writes the final header, which can
// fail too, and the destructor closes a file still open. Shared between the delivery thread and the
// speech service, each call under its lock.
class AudioFileWriter {
public:
    // Creates the file (owner-only, never over an existing one). Throws FileSystemError when the file
    // cannot be created, AudioFileError when libsndfile refuses the format.
    AudioFileWriter(const QString& path, const AudioFormat& format);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Appends the buffer as it is; never throws. After a failure or close() nothing more is written.
    void write(const AudioPCMBuffer& buffer);
    // Writes the header with the final length and closes the file; a failure of either is kept as
    // the write error. Later calls do nothing; never throws.
    void close();
    // The first failure, none while every write (and the close) succeeded.
    std::optional<QString> writeError() const;
    qint64 framesWritten() const;

private:
    mutable std::mutex m_lock;
    sf_private_tag* m_file = nullptr;
    const AudioFormat m_format;
    std::optional<QString> m_writeError;
    qint64 m_framesWritten = 0;
};

}  // namespace sovri
