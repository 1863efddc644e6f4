/*
 * Implements the scheduler with one single-shot QTimer and one stored callback, which schedule()
 * replaces, cancel() drops and the timeout takes out before calling it.
 */
#include "app/tray/FrameScheduler.h"

#include <QTimer>

#include <utility>

namespace sovri {

namespace {

class PreciseFrameScheduler final : public FrameScheduler {
public:
    PreciseFrameScheduler()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The call may schedule the next wait, which replaces m_fire.
            const std::function<void()> fire = std::exchange(m_fire, {});
            if (fire)
                fire();
        });
    }

    void schedule(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        // Starting a running timer restarts it with the new delay, so the earlier wait ends
        // without a call of its own.
        m_timer.start(delay);
    }

    void cancel() override
    {
        m_timer.stop();
        // Also releases whatever the callback had captured.
        m_fire = {};
    }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

}  // namespace

std::unique_ptr<FrameScheduler> FrameScheduler::precise()
{
    return std::make_unique<PreciseFrameScheduler>();
}

}  // namespace sovri
