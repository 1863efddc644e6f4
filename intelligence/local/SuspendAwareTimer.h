#pragma once

#include <chrono>
#include <functional>

namespace sovri {

// A one-shot timer on a clock that keeps counting while the computer sleeps, so that "300 seconds
// idle" means 300 seconds of the user's time, suspend included. Used from one thread; `fired` runs
// on that thread.
class SuspendAwareTimer {
public:
    virtual ~SuspendAwareTimer() = default;

    // Replaces any pending run.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fired) = 0;
    // A stopped timer never fires.
    virtual void stop() = 0;
};

} // namespace sovri
