/*
 * Takes each captured buffer through fixed steps: report the first audio, write the recording,
 * count the duration, hand the samples on and send a level event. CaptureTapBase runs these steps
 * and CaptureTap supplies the handing on, by pushing a copy into the captured-audio stream.
 * Overruns, stream failures, failed hand-overs and too much audio all lead to end(), which closes
 * both streams.
 */
#include "linux/audio/CaptureTap.h"

#include "core/model/SovriError.h"
#include "linux/audio/AudioLevel.h"
#include "linux/audio/AudioTexts.h"
#include "linux/recordings/AudioFileWriter.h"

#include <pulse/error.h>

namespace sovri {

bool FirstEventLatch::claim()
{
    // Test and set happen under one lock, so a single caller gets true even when several taps
    // share the latch.
    std::lock_guard lock(m_lock);
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

std::pair<EventStream<CapturedAudio>, EventStreamProducer<CapturedAudio>> CaptureTap::makeCapturedAudioStream()
{
    return EventStream<CapturedAudio>::make(EventStreamBuffering::unbounded());
}

CaptureTapBase::CaptureTapBase(std::shared_ptr<FirstEventLatch> latch, SpeechTranscribing::MilestoneCallback milestones,
                               std::shared_ptr<AudioFileWriter> writer, EventStreamProducer<SpeechEvent> events,
                               std::chrono::seconds kept)
    : m_latch(std::move(latch)),
      m_milestones(std::move(milestones)),
      m_writer(std::move(writer)),
      m_events(std::move(events)),
      m_kept(kept)
{
}

void CaptureTapBase::receive(const AudioPCMBuffer& buffer)
{
    // The claim comes first in the condition, so the latch is used up even when no callback is
    // set.
    if (m_latch->claim() && m_milestones)
        m_milestones(CaptureMilestone::firstAudioBuffer, MonotonicClock::now());
    // This stands before the check of m_ended, so the recording goes on receiving buffers after
    // the streams have ended.
    if (m_writer)
        m_writer->write(buffer);
    if (m_ended)
        return;
    if (buffer.format().sampleRate > 0)
        m_secondsHandedOn += double(buffer.frameLength()) / buffer.format().sampleRate;
    // The total only grows, however fast the consumer is. With a limit of 60 seconds, the buffer
    // that takes it past 60 is not handed on and ends the capture.
    if (m_secondsHandedOn > double(m_kept.count())) {
        end(audiotext::backlog());
        return;
    }
    if (const std::optional<QString> failure = handOn(buffer)) {
        end(*failure);
        return;
    }
    m_events.push(SpeechEvent::audioLevel(normalizedAudioLevel(buffer)));
}

void CaptureTapBase::overrun()
{
    end(audiotext::backlog());
}

void CaptureTapBase::streamFailed(int code)
{
    end(audiotext::recordingInterrupted(QString::fromUtf8(pa_strerror(code))));
}

void CaptureTapBase::end(const QString& reason)
{
    // Set before the streams finish, so that receive() hands on nothing more.
    m_ended = true;
    finishAudio();
    m_events.finishWithError(SovriError::speechUnavailable(reason));
}

CaptureTap::CaptureTap(std::shared_ptr<FirstEventLatch> latch, SpeechTranscribing::MilestoneCallback milestones,
                       std::shared_ptr<AudioFileWriter> writer, EventStreamProducer<CapturedAudio> capturedAudio,
                       EventStreamProducer<SpeechEvent> events, std::chrono::seconds kept)
    : CaptureTapBase(std::move(latch), std::move(milestones), std::move(writer), std::move(events), kept),
      m_capturedAudio(std::move(capturedAudio))
{
}

std::optional<QString> CaptureTap::handOn(const AudioPCMBuffer& buffer)
{
    // The stream needs samples of its own, as the caller keeps the buffer. One with no frames
    // cannot be copied and so ends the capture.
    std::optional<AudioPCMBuffer> copy = copyPCMBuffer(buffer);
    if (!copy)
        return audiotext::bufferCopyFailed();
    if (m_capturedAudio.push(CapturedAudio{std::move(*copy)}) == EventStreamPush::dropped)
        return audiotext::backlog();
    return std::nullopt;
}

void CaptureTap::finishAudio()
{
    m_capturedAudio.finish();
}

}  // namespace sovri
