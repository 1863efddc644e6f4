/*
 * Turns microphone buffers into a bounded stream of levels. A start opens an input engine,
 * installs a tap on it and stores the run's fields only once the engine has started, so a failed
 * start leaves nothing to stop. Each run has its own id: when the tap finds its stream dropped, it
 * posts a stop for that id, which cannot end a newer run. Stopping removes the tap, stops the
 * engine and then finishes the stream.
 */
#include "linux/microphonetest/PulseAudioMicrophoneLevelEngine.h"

#include "core/contracts/MicrophoneLevelTesting.h"
#include "linux/audio/AudioLevel.h"
#include "linux/pulseaudio/PulseAudioHardware.h"

#include <atomic>

namespace sovri {

namespace {

// Computes each buffer's level and yields it; does nothing else on the audio thread. The first
// push that finds the stream gone asks the engine, through the tester's executor, to end this run.
class LevelTap : public AudioInputTap {
public:
    LevelTap(EventStreamProducer<float> levels, MicrophoneLevelEngine::Post post,
             std::weak_ptr<PulseAudioMicrophoneLevelEngine> engine, QUuid run)
        : m_levels(std::move(levels)), m_post(std::move(post)), m_engine(std::move(engine)), m_run(run)
    {
    }

    void receive(const AudioPCMBuffer& buffer) override
    {
        // The flag is exchanged only once the stream has terminated, and the second operand is
        // true from the second such buffer on, so a tap posts one stop at most.
        if (m_levels.push(normalizedAudioLevel(buffer)) != EventStreamPush::terminated || m_terminated.exchange(true))
            return;
        // The job holds copies and a weak pointer, not the tap, so it can run after both tap and
        // engine are gone.
        m_post([engine = m_engine, run = m_run] {
            if (auto alive = engine.lock())
                alive->stop(run);
        });
    }
    void overrun() override {}
    // The meter falls silent; the test's owner stops it.
    void streamFailed(int) override {}

private:
    EventStreamProducer<float> m_levels;
    const MicrophoneLevelEngine::Post m_post;
    const std::weak_ptr<PulseAudioMicrophoneLevelEngine> m_engine;
    const QUuid m_run;
    std::atomic<bool> m_terminated{false};
};

}  // namespace

PulseAudioMicrophoneLevelEngine::PulseAudioMicrophoneLevelEngine(PulseAudioHardware& hardware, Post post)
    : m_hardware(hardware), m_post(std::move(post))
{
}

PulseAudioMicrophoneLevelEngine::~PulseAudioMicrophoneLevelEngine()
{
    stop();
}

EventStream<float> PulseAudioMicrophoneLevelEngine::start(const std::optional<QString>& microphoneDeviceUID)
{
    stop();
    auto engine = std::make_unique<PulseAudioInputEngine>();
    if (microphoneDeviceUID) {
        // Checked before selecting, so an absent device is reported as unavailable rather than as
        // a selection error with a status.
        if (!m_hardware.hasInputDevice(*microphoneDeviceUID) || !engine->isConnected())
            throw MicrophoneLevelTestError::deviceUnavailable();
        if (const int status = engine->selectSource(*microphoneDeviceUID); status != 0)
            throw MicrophoneLevelTestError::cannotSelectDevice(status);
    }
    const AudioFormat format = engine->inputFormat();
    if (!format.isUsable())
        throw MicrophoneLevelTestError::inputUnavailable();

    auto [levels, producer] = EventStream<float>::make(EventStreamBuffering::keepingNewest(levelsKept));
    const QUuid run = QUuid::createUuid();
    // weak_from_this() gives a usable pointer only while a shared_ptr owns this engine; otherwise
    // the tap could never stop its run.
    engine->installTap(bufferFrames, format, std::make_shared<LevelTap>(producer, m_post, weak_from_this(), run));
    try {
        engine->start();
    } catch (...) {
        engine->removeTap();
        producer.finish(std::current_exception());
        throw;
    }
    m_engine = std::move(engine);
    m_continuation = producer;
    m_tapInstalled = true;
    m_generation = run;
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(levels);
}

void PulseAudioMicrophoneLevelEngine::stop()
{
    // Emptying the members makes a second stop harmless: it finds no engine, no tap and no stream.
    std::unique_ptr<PulseAudioInputEngine> engine = std::exchange(m_engine, nullptr);
    m_generation.reset();
    if (engine && m_tapInstalled)
        engine->removeTap();
    m_tapInstalled = false;
    if (engine)
        engine->stop();
    // Finished in place: the stream's end reaches the consumer after the tap is gone.
    if (m_continuation) {
        m_continuation->finish();
        m_continuation.reset();
    }
}

void PulseAudioMicrophoneLevelEngine::stop(const QUuid& run)
{
    // An empty optional equals no id, so a stopped engine ignores the request.
    if (m_generation == run)
        stop();
}

}  // namespace sovri
