#pragma once

#include "core/model/trace/MonotonicClock.h"
#include "linux/speech/SpeechEndpointTracker.h"

#include <chrono>
#include <optional>

namespace sovri {

// The endpoint events of one capture: the tracker, the switch that turns them on and off, and the
// silence timer as a deadline on the monotonic clock. The owner passes the instants and arms a
// timer for `silenceDeadline()`, so the rule runs exactly against an injected clock.
class SpeechEndpointMonitor {
public:
    enum class Event { none, speechStarted, silenceElapsed };

    static constexpr std::chrono::milliseconds silenceDelay{1200};

    // Events are produced only while enabled; a capture enables it once, when a detector exists.
    void enable() { m_enabled = true; }
    bool isEnabled() const { return m_enabled; }
    // No event follows; the timer is dropped and the tracker reset.
    void disable();

    // One detector verdict. A pause arms the timer, resumed speech drops it, and a silence while
    // paused leaves the running timer alone.
    Event observe(bool speechDetected, MonotonicInstant now);
    // When the silence timer is due, if it runs.
    std::optional<MonotonicInstant> silenceDeadline() const { return m_deadline; }
    // The timer's firing: silenceElapsed once it is due and speech has not resumed meanwhile.
    Event timerFired(MonotonicInstant now);

    const SpeechEndpointTracker &tracker() const { return m_tracker; }

private:
    SpeechEndpointTracker m_tracker;
    bool m_enabled = false;
    std::optional<MonotonicInstant> m_deadline;
};

} // namespace sovri
