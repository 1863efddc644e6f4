/*
 * Produces raw float32 sound and plays it into a named pipe. The static makers return one
 * interleaved buffer, either by running espeak-ng and sox on temporary files or by computing the
 * samples. MicrophoneFeed opens the pipe once and hands each buffer to a writer thread. It runs
 * one such thread at a time, and both the next write and the destructor join it first.
 */
#include "TestAudio.h"

#include "ChildProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <numbers>

#include <fcntl.h>
#include <unistd.h>

namespace sovri {

QByteArray TestAudio::speech(const QString& text, int sampleRate, int channels, double seconds)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    const QString raw = folder.filePath(QStringLiteral("speech.raw"));
    const auto deadline = std::chrono::seconds(30);
    if (ChildProcess::run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}, deadline) != 0)
        return {};
    // The pad effect adds `seconds` of silence at the end and trim then keeps the first `seconds`,
    // so 2 s of speech asked for as 5 s grows to 7 s and is cut to 5.
    const QStringList convert = {
        wav,
        QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"), QStringLiteral("floating-point"),
        QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-L"),
        QStringLiteral("-r"), QString::number(sampleRate), QStringLiteral("-c"), QString::number(channels),
        raw,
        QStringLiteral("pad"), QStringLiteral("0"), QString::number(seconds),
        QStringLiteral("trim"), QStringLiteral("0"), QString::number(seconds),
    };
    if (ChildProcess::run(QStringLiteral("sox"), convert, deadline) != 0)
        return {};
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestAudio::sine(double frequency, double peak, int sampleRate, int channels, double seconds)
{
    const auto frames = qsizetype(std::llround(seconds * sampleRate));
    QByteArray raw(frames * channels * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto* samples = reinterpret_cast<float*>(raw.data());
    for (qsizetype frame = 0; frame < frames; ++frame) {
        const auto value = float(peak * std::sin(2 * std::numbers::pi * frequency * double(frame) / sampleRate));
        // Samples are interleaved: with two channels, frame 2 fills samples 4 and 5.
        for (int channel = 0; channel < channels; ++channel)
            samples[frame * channels + channel] = value;
    }
    return raw;
}

QByteArray TestAudio::silence(int sampleRate, int channels, double seconds)
{
    return QByteArray(qsizetype(std::llround(seconds * sampleRate)) * channels * qsizetype(sizeof(float)), '\0');
}

MicrophoneFeed::MicrophoneFeed(const QString& fifoPath)
{
    // The server holds the FIFO open for reading, so this does not wait.
    m_fd = open(QFile::encodeName(fifoPath).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    // Back to blocking writes once open: on a full pipe a non-blocking write would fail with
    // EAGAIN, and the writer would drop the rest.
    if (m_fd >= 0)
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
}

MicrophoneFeed::~MicrophoneFeed()
{
    // Joined before the close, since the thread still uses the descriptor and destroying a
    // joinable std::thread terminates the program.
    finishWriting();
    if (m_fd >= 0)
        close(m_fd);
}

void MicrophoneFeed::write(QByteArray audio)
{
    // Keeps buffers in order, and assigning over a joinable thread would terminate; a second call
    // therefore blocks until the first buffer is written.
    finishWriting();
    m_writer = std::thread([fd = m_fd, audio = std::move(audio)] {
        qsizetype offset = 0;
        while (offset < audio.size()) {
            const ssize_t written = ::write(fd, audio.constData() + offset, size_t(audio.size() - offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            offset += written;
        }
    });
}

void MicrophoneFeed::finishWriting()
{
    if (m_writer.joinable())
        m_writer.join();
}

}  // namespace sovri
