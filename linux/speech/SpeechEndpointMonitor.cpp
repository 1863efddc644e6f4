/*
 * Turns speech verdicts into at most one speech start and one elapsed silence between resets:
 * observe() moves the tracker and sets or clears the deadline, and timerFired() acts only once
 * that deadline is reached.
 */
#include "linux/speech/SpeechEndpointMonitor.h"

namespace sovri {

void SpeechEndpointMonitor::disable()
{
    m_enabled = false;
    m_deadline.reset();
    m_tracker.reset();
}

SpeechEndpointMonitor::Event SpeechEndpointMonitor::observe(bool speechDetected, MonotonicInstant now)
{
    if (!m_enabled)
        return Event::none;
    switch (m_tracker.observe(speechDetected)) {
    case EndpointTransition::speechStarted:
        return Event::speechStarted;
    case EndpointTransition::speechPaused:
        // A pause at 10.0 s gives a deadline of 11.2 s.
        m_deadline = now + silenceDelay;
        return Event::none;
    case EndpointTransition::speechResumed:
        m_deadline.reset();
        return Event::none;
    case EndpointTransition::none:
        return Event::none;
    }
    return Event::none;
}

SpeechEndpointMonitor::Event SpeechEndpointMonitor::timerFired(MonotonicInstant now)
{
    if (!m_enabled || !m_deadline || now < *m_deadline)
        return Event::none;
    // A timer that lost a race with resumed speech does nothing.
    if (!m_tracker.hasDetectedSpeech || m_tracker.isSpeechActive || m_tracker.hasEmittedSilenceElapsed)
        return Event::none;
    // From here the tracker answers none, so later speech cannot arm another deadline until
    // disable() resets it.
    m_tracker.hasEmittedSilenceElapsed = true;
    m_deadline.reset();
    return Event::silenceElapsed;
}

} // namespace sovri
