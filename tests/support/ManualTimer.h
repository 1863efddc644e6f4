#pragma once

#include "intelligence/local/SuspendAwareTimer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace sovri {

// A timer the test fires by hand: hours of waiting pass in an instant.
class ManualTimer final : public SuspendAwareTimer {
public:
    struct State {
        std::chrono::milliseconds delay{0};
        std::function<void()> fired;
        int starts = 0;

        // Runs the pending expiry once; false when none is pending.
        bool fire()
        {
            std::function<void()> pending = std::exchange(fired, nullptr);
            if (!pending)
                return false;
            pending();
            return true;
        }
    };

    explicit ManualTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void start(std::chrono::milliseconds delay, std::function<void()> fired) override
    {
        m_state->delay = delay;
        m_state->fired = std::move(fired);
        ++m_state->starts;
    }
    void stop() override { m_state->fired = nullptr; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace sovri
