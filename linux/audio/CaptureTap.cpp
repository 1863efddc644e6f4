#include "linux/audio/CaptureTap.h"

#include "core/model/SovriError.h"
#include "linux/audio/AudioLevel.h"
#include "linux/audio/AudioTexts.h"
#include "linux/recordings/AudioFileWriter.h"

namespace sovri {

bool FirstEventLatch::claim()
{
    std::lock_guard lock(m_lock);
    if (m_claimed)
        return false;
    m_claimed = true;
    return true;
}

std::pair<EventStream<CapturedAudio>, EventStreamProducer<CapturedAudio>> CaptureTap::makeCapturedAudioStream()
{
    return EventStream<CapturedAudio>::make(EventStreamBuffering::keepingOldest(capturedAudioLimit));
}

CaptureTap::CaptureTap(std::shared_ptr<FirstEventLatch> latch, SpeechTranscribing::MilestoneCallback milestones,
                       std::shared_ptr<AudioFileWriter> writer, EventStreamProducer<CapturedAudio> capturedAudio,
                       EventStreamProducer<SpeechEvent> events)
    : m_latch(std::move(latch)),
      m_milestones(std::move(milestones)),
      m_writer(std::move(writer)),
      m_capturedAudio(std::move(capturedAudio)),
      m_events(std::move(events))
{
}

void CaptureTap::receive(const AudioPCMBuffer& buffer)
{
    if (m_latch->claim() && m_milestones)
        m_milestones(CaptureMilestone::firstAudioBuffer, MonotonicClock::now());
    if (m_writer)
        m_writer->write(buffer);
    std::optional<AudioPCMBuffer> copy = copyPCMBuffer(buffer);
    if (!copy) {
        end(audiotext::bufferCopyFailed());
        return;
    }
    if (m_capturedAudio.push(CapturedAudio{std::move(*copy)}) == EventStreamPush::dropped) {
        end(audiotext::backlog());
        return;
    }
    m_events.push(SpeechEvent::audioLevel(normalizedAudioLevel(buffer)));
}

void CaptureTap::overrun()
{
    end(audiotext::backlog());
}

void CaptureTap::end(const QString& reason)
{
    m_capturedAudio.finish();
    m_events.finishWithError(SovriError::speechUnavailable(reason));
}

}  // namespace sovri
