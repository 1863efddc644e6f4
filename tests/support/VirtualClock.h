#pragma once

// A SessionClock whose time moves only when a test says so: sleeps end in deadline order as
// advance() passes their deadlines, so that waits of minutes run at once and in a fixed order.

#include "app/session/SessionClock.h"

#include "core/async/CancellationError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <vector>

namespace sovri {

class VirtualClock final : public SessionClock {
public:
    explicit VirtualClock(QDateTime wallStart = QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc()),
                          QTimeZone zone = QTimeZone::utc())
        : m_wall(std::move(wallStart)), m_zone(std::move(zone))
    {
    }
    ~VirtualClock() override
    {
        // Sleepers still waiting stay suspended; their frames belong to whoever holds them.
        for (const auto& sleeper : m_sleepers)
            sleeper->registration.reset();
    }

    QDateTime now() const override { return m_wall; }
    MonotonicInstant monotonicNow() const override { return MonotonicInstant() + std::chrono::hours(1) + m_elapsed; }
    QTimeZone timeZone() const override { return m_zone; }

    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) override
    {
        token.throwIfCancelled();
        if (duration <= std::chrono::milliseconds::zero())
            co_return;
        Sleep sleep(*this, m_elapsed + duration, std::move(token));
        co_await sleep;
    }

    // Moves both clocks forward, ending every sleep whose deadline is passed, earliest first (at
    // its deadline's time), and letting the event loop run after each.
    void advance(std::chrono::milliseconds by)
    {
        const auto target = m_elapsed + by;
        for (;;) {
            auto next = std::min_element(m_sleepers.begin(), m_sleepers.end(), [](const auto& a, const auto& b) {
                return a->deadline < b->deadline || (a->deadline == b->deadline && a->order < b->order);
            });
            if (next == m_sleepers.end() || (*next)->deadline > target)
                break;
            std::shared_ptr<Sleeper> sleeper = *next;
            m_sleepers.erase(next);
            m_wall = m_wall.addMSecs((sleeper->deadline - m_elapsed).count());
            m_elapsed = sleeper->deadline;
            sleeper->resume(false);
            QCoreApplication::processEvents();
        }
        m_wall = m_wall.addMSecs((target - m_elapsed).count());
        m_elapsed = target;
        QCoreApplication::processEvents();
    }

    // A step of the wall clock alone (the monotonic clock does not move).
    void setWallTime(QDateTime wall) { m_wall = std::move(wall); }

    qsizetype sleeperCount() const { return qsizetype(m_sleepers.size()); }

private:
    struct Sleeper {
        std::chrono::milliseconds deadline;
        quint64 order = 0;
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool cancelled = false;
        CancellationRegistration registration;

        void resume(bool byCancellation)
        {
            if (resumed)
                return;
            resumed = true;
            cancelled = byCancellation;
            handle.resume();
        }
    };

    class Sleep {
    public:
        Sleep(VirtualClock& clock, std::chrono::milliseconds deadline, CancellationToken token)
            : m_clock(clock), m_token(std::move(token)), m_sleeper(std::make_shared<Sleeper>())
        {
            m_sleeper->deadline = deadline;
            m_sleeper->order = ++clock.m_order;
        }
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_sleeper->handle = handle;
            m_clock.m_sleepers.push_back(m_sleeper);
            std::weak_ptr<Sleeper> weak = m_sleeper;
            VirtualClock* clock = &m_clock;
            std::weak_ptr<bool> clockAlive = m_clock.m_alive;
            // Cancellation resumes from the event loop, never inside cancel().
            m_sleeper->registration = m_token.onCancel([weak, clock, clockAlive] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak, clock, clockAlive] {
                        auto sleeper = weak.lock();
                        if (!sleeper || sleeper->resumed || clockAlive.expired())
                            return;
                        std::erase(clock->m_sleepers, sleeper);
                        sleeper->resume(true);
                    },
                    Qt::QueuedConnection);
            });
        }
        void await_resume()
        {
            m_sleeper->registration.reset();
            if (m_sleeper->cancelled)
                throw CancellationError();
        }

    private:
        VirtualClock& m_clock;
        CancellationToken m_token;
        std::shared_ptr<Sleeper> m_sleeper;
    };

    QDateTime m_wall;
    QTimeZone m_zone;
    std::chrono::milliseconds m_elapsed{0};
    quint64 m_order = 0;
    std::vector<std::shared_ptr<Sleeper>> m_sleepers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace sovri
