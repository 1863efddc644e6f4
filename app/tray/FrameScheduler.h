#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace sovri {

// The clock of the tray icon's frames: one wait at a time, which a new wait or cancel() ends
// without calling it. Tests step frames through a scheduler of their own.
class FrameScheduler {
public:
    virtual ~FrameScheduler() = default;

    // Calls `fire` once, `delay` from now, on the user-interface thread; ends a pending wait.
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel() = 0;

    // A precise single-shot QTimer: a pulse of 0.525 s is not stretched to a coarse timer's tick.
    static std::unique_ptr<FrameScheduler> precise();
};

}  // namespace sovri
