#pragma once

#include "core/async/EventStream.h"
#include "core/contracts/SpeechTranscribing.h"
#include "core/model/capture/CaptureTimeLimit.h"
#include "core/model/speech/SpeechEvent.h"
#include "linux/audio/AudioPCMBuffer.h"
#include "linux/pulseaudio/PulseAudioInputEngine.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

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
// was given: the first-buffer milestone, the recording, the audio handed on as the kind of tap makes
// it, and the level event. The audio streams keep all of a take however far behind their consumer
// is: a busy machine delays the transcript instead of losing the take. When the audio cannot be
// handed on (the take has passed `kept`, or a copy cannot be made) both streams end, the event
// stream with the reason; audio already in the stream still reaches its consumer, and later
// buffers are still recorded.
class CaptureTapBase : public AudioInputTap {
public:
    void receive(const AudioPCMBuffer& buffer) final;
    // Lost audio is a backlog too: the capture ends the same way.
    void overrun() final;
    // A dead stream ends the capture with the server's reason instead of leaving it listening.
    void streamFailed(int code) final;

protected:
    CaptureTapBase(std::shared_ptr<FirstEventLatch> latch, SpeechTranscribing::MilestoneCallback milestones,
                   std::shared_ptr<AudioFileWriter> writer, EventStreamProducer<SpeechEvent> events,
                   std::chrono::seconds kept = captureAudioKept);

    // Hands the buffer on to the audio stream; the reason the capture ends when it cannot.
    virtual std::optional<QString> handOn(const AudioPCMBuffer& buffer) = 0;
    // Ends the audio stream.
    virtual void finishAudio() = 0;
    void end(const QString& reason);

private:
    std::shared_ptr<FirstEventLatch> m_latch;
    SpeechTranscribing::MilestoneCallback m_milestones;
    std::shared_ptr<AudioFileWriter> m_writer;
    EventStreamProducer<SpeechEvent> m_events;
    const std::chrono::seconds m_kept;
    double m_secondsHandedOn = 0;
    bool m_ended = false;
};

// The capture tap that hands on a private copy of each buffer, in the microphone's own format.
class CaptureTap : public CaptureTapBase {
public:
    // The tap's size in frames.
    static constexpr qsizetype bufferFrames = 2048;

    // The captured-audio stream of a capture; the tap bounds it by the take's length.
    static std::pair<EventStream<CapturedAudio>, EventStreamProducer<CapturedAudio>> makeCapturedAudioStream();

    CaptureTap(std::shared_ptr<FirstEventLatch> latch, SpeechTranscribing::MilestoneCallback milestones,
               std::shared_ptr<AudioFileWriter> writer, EventStreamProducer<CapturedAudio> capturedAudio,
               EventStreamProducer<SpeechEvent> events, std::chrono::seconds kept = captureAudioKept);

private:
    std::optional<QString> handOn(const AudioPCMBuffer& buffer) override;
    void finishAudio() override;

    EventStreamProducer<CapturedAudio> m_capturedAudio;
};

}  // namespace sovri
