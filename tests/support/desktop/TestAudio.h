#pragma once

#include <QByteArray>
#include <QString>

#include <thread>

namespace sovri {

// Sound for the fake microphones: raw float32 little-endian interleaved samples, as the session's
// pipe sources take them.
struct TestAudio {
    // `text` spoken by espeak-ng, converted by sox to the rate and channels and padded or cut to
    // exactly `seconds`. Empty when either program fails.
    static QByteArray speech(const QString& text, int sampleRate, int channels, double seconds);
    // A sine of that peak amplitude (its RMS is peak / √2) on every channel.
    static QByteArray sine(double frequency, double peak, int sampleRate, int channels, double seconds);
    static QByteArray silence(int sampleRate, int channels, double seconds);
    // Frames in raw audio of that many channels.
    static qsizetype frames(const QByteArray& raw, int channels) { return raw.size() / qsizetype(4 * channels); }
};

// Writes audio into a microphone's FIFO on a thread of its own (the pipe takes it only as fast as
// the server reads). The FIFO stays open until the feed is destroyed, so that the source delivers
// exactly what was written and nothing after it.
class MicrophoneFeed {
public:
    explicit MicrophoneFeed(const QString& fifoPath);
    ~MicrophoneFeed();
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Queues the audio after what was written before; returns at once.
    void write(QByteArray audio);
    // Waits until everything queued is in the pipe.
    void finishWriting();

private:
    int m_fd = -1;
    std::thread m_writer;
};

}  // namespace sovri
