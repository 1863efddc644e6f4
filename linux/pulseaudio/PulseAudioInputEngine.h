#pragma once

#include "linux/audio/AudioBlockRing.h"
#include "linux/audio/AudioFormat.h"
#include "linux/audio/AudioPCMBuffer.h"
#include "linux/pulseaudio/PulseAudioConnection.h"

#include <pulse/stream.h>

#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace sovri {

class PulseAudioHardware;

// Receives a capture's audio on the engine's delivery thread, one block at a time.
class AudioInputTap {
public:
    virtual ~AudioInputTap() = default;
    // One block of the tap's size in the tap's format; valid only during the call.
    virtual void receive(const AudioPCMBuffer& buffer) = 0;
    // Audio was lost because delivery fell behind the microphone; later blocks still come.
    virtual void overrun() = 0;
    // The record stream died while it ran (its source went away, the server failed or ended it),
    // with the server's error code; no block follows. Comes once, after the blocks delivered before.
    virtual void streamFailed(int code) = 0;
};

// The failure of the sound server to start a capture.
class PulseAudioError : public std::exception {
public:
    explicit PulseAudioError(int code);
    int code() const { return m_code; }
    static QString kindName() { return QStringLiteral("pulseAudio"); }
    // "无法启动麦克风录音（" + the server's own text + "）".
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_code;
    QByteArray m_what;
};

// The audio engine of one microphone choice: its own server connection, bound to a source (or the
// default source), and a record stream while it runs. It can be stopped and started again, which
// is what a warm engine is. Its tap gets re-cut blocks of float samples in the source's own rate
// and channels on a delivery thread of the engine's: the server's callback only copies into a
// preallocated ring (AudioBlockRing) and never blocks or allocates.
//
// Used from one thread at a time (the owner's); configurationChanged() from any.
class PulseAudioInputEngine {
public:
    PulseAudioInputEngine();
    ~PulseAudioInputEngine();
    PulseAudioInputEngine(const PulseAudioInputEngine&) = delete;
    PulseAudioInputEngine& operator=(const PulseAudioInputEngine&) = delete;

    // Binds to the microphone `uid`. No identifier, or one no microphone has: the default source,
    // no error. Throws SovriError::speechUnavailable: "无法连接所选麦克风" without a server
    // connection, "无法使用所选麦克风（<code>）" when the server refuses the source.
    void bindInputDevice(const std::optional<QString>& uid, PulseAudioHardware& hardware);
    // The lower steps of the binding: whether the engine reaches the server, and binding to the
    // source of that name (0, or the server's error code when it refuses it).
    bool isConnected();
    int selectSource(const QString& name);
    // The bound source; none for the default source.
    const std::optional<QString>& boundSource() const { return m_source; }
    // The bound source's format as captured (float, its rate and channels), asked now; a format
    // that is not usable when the source or the server is away.
    AudioFormat inputFormat();

    // The tap and its block size; replaces an earlier one. The format must be inputFormat()'s.
    void installTap(qsizetype blockFrames, const AudioFormat& format, std::shared_ptr<AudioInputTap> tap);
    // Stops delivery (and the stream, when running).
    void removeTap();
    bool hasTap() const { return m_tap != nullptr; }

    // Opens the record stream; throws PulseAudioError when the server refuses it. Needs a tap, which
    // hears of a stream that dies later through streamFailed().
    void start();
    // Ends the stream: blocks already captured reach the tap first; a partial block is dropped.
    void stop();
    bool isRunning() const { return m_stream != nullptr; }

    // Set once the bound source (or, for the default, the default source) changed its format, went
    // away or was replaced since this engine was bound: it should not be reused.
    bool configurationChanged() const { return m_configurationChanged.load(); }

private:
    void watchConfiguration();
    void deliver();
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    static void onStreamState(pa_stream* stream, void* self);

    std::unique_ptr<PulseAudioConnection> m_connection;
    std::optional<QString> m_source;
    // What the configuration watch compares with; under the connection's lock.
    bool m_watchingDefault = true;
    std::optional<uint32_t> m_watchedIndex;
    std::optional<AudioFormat> m_watchedFormat;
    std::shared_ptr<AudioInputTap> m_tap;
    std::unique_ptr<AudioBlockRing> m_ring;
    pa_stream* m_stream = nullptr;
    std::thread m_delivery;
    std::atomic<bool> m_stopDelivery{false};
    // Under the connection's lock: the stream reached the ready state, so a failure now is news.
    bool m_streamReady = false;
    // The error of a stream that died while ready, for the delivery thread; 0 when none.
    std::atomic<int> m_streamFailure{0};
    std::atomic<bool> m_configurationChanged{false};
};

}  // namespace sovri
