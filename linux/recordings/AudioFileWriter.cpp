/*
 * Creates a CAF file through libsndfile and appends capture buffers to it, with one mutex guarding
 * the handle, the error and the frame count. The first failure is stored in m_writeError; from
 * then on write() returns early, so the count stops at the last buffer written whole. close()
 * leaves m_file null, which is how later write() and close() calls know there is nothing left to
 * do.
 */
#include "linux/recordings/AudioFileWriter.h"

#include "core/storage/FileSystemError.h"

#include <sndfile.h>

#include <QCoreApplication>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace sovri {

AudioFileError::AudioFileError(QString path, QString reason)
    : std::runtime_error(reason.toStdString()), m_path(std::move(path))
{
}

QString AudioFileError::errorDescription() const
{
    return QCoreApplication::translate("Localizable", "无法写入录音文件");
}

AudioFileWriter::AudioFileWriter(const QString& path, const AudioFormat& format) : m_format(format)
{
    if (!format.isUsable())
        throw AudioFileError(path, QStringLiteral("unusable audio format"));
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL makes an existing name fail with EEXIST instead of being truncated, and O_NOFOLLOW
    // refuses a symbolic link as the last path component.
    const int fd = open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileSystemError(errno, path);
    SF_INFO info{};
    info.samplerate = int(format.sampleRate);
    info.channels = format.channelCount;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    // SF_TRUE hands the descriptor to libsndfile, so the later sf_close also closes it.
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!m_file) {
        const QString reason = QString::fromUtf8(sf_strerror(nullptr));
        ::close(fd);
        unlink(encoded.constData());
        throw AudioFileError(path, reason);
    }
}

AudioFileWriter::~AudioFileWriter()
{
    close();
}

void AudioFileWriter::close()
{
    std::lock_guard lock(m_lock);
    if (!m_file)
        return;
    // sf_close rewrites the header too but reports only the descriptor's close: writing the header
    // first is what shows whether the file's length reached the disk.
    if (!m_writeError) {
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        if (const int code = sf_error(m_file); code != SF_ERR_NO_ERROR)
            m_writeError = QString::fromUtf8(sf_strerror(m_file));
    }
    const int closed = sf_close(m_file);
    m_file = nullptr;
    // An error already stored wins over the close failure, so writeError() reports the first
    // cause.
    if (closed != 0 && !m_writeError)
        m_writeError = QStringLiteral("the file could not be closed");
}

void AudioFileWriter::write(const AudioPCMBuffer& buffer)
{
    std::lock_guard lock(m_lock);
    if (m_writeError || !m_file)
        return;
    const sf_count_t frames = buffer.frameLength();
    sf_count_t written = 0;
    // No frame count equals -1, so a format mismatch always lands in the error branch below. A
    // buffer with neither sample type leaves 0, which passes only if it has no frames.
    if (!(buffer.format() == m_format))
        written = -1;
    else if (const float* samples = buffer.floatData())
        written = sf_writef_float(m_file, samples, frames);
    else if (const qint16* samples = buffer.int16Data())
        written = sf_writef_short(m_file, samples, frames);
    // With 480 frames offered and 300 accepted, the error is set and m_framesWritten does not
    // grow, not even by the 300.
    if (written != frames) {
        const int code = sf_error(m_file);
        m_writeError = code != SF_ERR_NO_ERROR ? QString::fromUtf8(sf_error_number(code))
                                               : QStringLiteral("short write");
        return;
    }
    m_framesWritten += written;
}

std::optional<QString> AudioFileWriter::writeError() const
{
    std::lock_guard lock(m_lock);
    return m_writeError;
}

qint64 AudioFileWriter::framesWritten() const
{
    std::lock_guard lock(m_lock);
    return m_framesWritten;
}

}  // namespace sovri
