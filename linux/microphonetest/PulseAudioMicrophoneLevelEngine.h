#pragma once

#include "linux/microphonetest/MicrophoneLevelEngine.h"
#include "linux/pulseaudio/PulseAudioInputEngine.h"

#include <QUuid>

#include <memory>
#include <optional>

namespace sovri {

class PulseAudioHardware;

// Meters a microphone with an input engine of its own: a tap of 1024 frames yields each buffer's
// level to a stream that keeps the newest 8. When the consumer drops the stream, the engine stops
// itself (through the tester's executor), but only the run that stream belonged to.
class PulseAudioMicrophoneLevelEngine : public MicrophoneLevelEngine,
                                        public std::enable_shared_from_this<PulseAudioMicrophoneLevelEngine> {
public:
    static constexpr qsizetype bufferFrames = 1024;
    static constexpr qsizetype levelsKept = 8;

    PulseAudioMicrophoneLevelEngine(PulseAudioHardware& hardware, Post post);
    ~PulseAudioMicrophoneLevelEngine() override;

    EventStream<float> start(const std::optional<QString>& microphoneDeviceUID) override;
    void stop() override;
    // Stops when `run` is the current run; otherwise (also when stopped) does nothing.
    void stop(const QUuid& run);

private:
    PulseAudioHardware& m_hardware;
    const Post m_post;
    std::unique_ptr<PulseAudioInputEngine> m_engine;
    std::optional<EventStreamProducer<float>> m_continuation;
    bool m_tapInstalled = false;
    std::optional<QUuid> m_generation;
};

}  // namespace sovri
