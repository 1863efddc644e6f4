#pragma once

#include <chrono>

namespace sovri {

// The clock of capture latency: monotonic, unaffected by changes of the wall clock.
using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;

// Seconds as a double: whole seconds plus the remainder, so that long spans keep their fraction.
inline double timeInterval(MonotonicClock::duration duration)
{
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto rest = duration - whole;
    return double(whole.count()) + std::chrono::duration<double>(rest).count();
}

}  // namespace sovri
