#pragma once

#include "intelligence/local/SuspendAwareTimer.h"

#include <memory>

class QSocketNotifier;

namespace sovri {

// SuspendAwareTimer on CLOCK_BOOTTIME through a timerfd watched by the thread's event loop.
class BootTimeTimer final : public SuspendAwareTimer {
public:
    BootTimeTimer();
    ~BootTimeTimer() override;
    BootTimeTimer(const BootTimeTimer &) = delete;
    BootTimeTimer &operator=(const BootTimeTimer &) = delete;

    void start(std::chrono::milliseconds delay, std::function<void()> fired) override;
    void stop() override;

private:
    void expire();

    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_fired;
};

} // namespace sovri
