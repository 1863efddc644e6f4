#pragma once

#include "core/async/EventStream.h"
#include "core/contracts/SpeechTranscribing.h"
#include "core/model/speech/SpeechEvent.h"
#include "linux/audio/AudioPCMBuffer.h"
#include "linux/pulseaudio/PulseAudioInputEngine.h"

#include <memory>
#include <mutex>

namespace sovri {

class AudioFileWriter;

// A private copy of one captured buffer, on its way to the speech analyser.
struct CapturedAudio {
    AudioPCMBuffer buffer;
};

// Answers true exactly once: the first buffer of a capture is reported once.
class FirstEventLatch {
public:
    bool claim();

private:
    std::mutex m_lock;
    bool m_claimed = false;
};

// The work done for every buffer of a capture, on the engine's delivery thread, with only what it
// was given: the first-buffer milestone, the recording, a copy handed to the captured-audio stream
// and the level event. When the stream is full (its consumer is 512 buffers behind) or a copy
// fails, both streams end, the event stream with the reason; audio already in the stream still
// reaches its consumer, and later buffers are still recorded.
class CaptureTap : public AudioInputTap {
public:
    // The tap's size in frames, and how many copies may wait for the consumer.
    static constexpr qsizetype bufferFrames = 2048;
    static constexpr qsizetype capturedAudioLimit = 512;

    // The captured-audio stream of a capture: at most capturedAudioLimit buffers, keeping the oldest.
    static std::pair<EventStream<CapturedAudio>, EventStreamProducer<CapturedAudio>> makeCapturedAudioStream();

    CaptureTap(std::shared_ptr<FirstEventLatch> latch, SpeechTranscribing::MilestoneCallback milestones,
               std::shared_ptr<AudioFileWriter> writer, EventStreamProducer<CapturedAudio> capturedAudio,
               EventStreamProducer<SpeechEvent> events);

    void receive(const AudioPCMBuffer& buffer) override;
    // Lost audio is a backlog too: the capture ends the same way.
    void overrun() override;

private:
    void end(const QString& reason);

    std::shared_ptr<FirstEventLatch> m_latch;
    SpeechTranscribing::MilestoneCallback m_milestones;
    std::shared_ptr<AudioFileWriter> m_writer;
    EventStreamProducer<CapturedAudio> m_capturedAudio;
    EventStreamProducer<SpeechEvent> m_events;
};

}  // namespace sovri
