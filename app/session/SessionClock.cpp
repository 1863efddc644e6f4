/*
 * Provides the real clock, whose sleep is a custom awaiter built on QTimer. Suspending arms a
 * timer and a cancellation callback; whichever reaches the shared state first resumes the
 * coroutine, and await_resume then returns or throws. The awaiter owns that state and the
 * callbacks hold it weakly, so one that fires late finds nothing to do.
 */
#include "app/session/SessionClock.h"

#include "core/async/CancellationError.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace sovri {

namespace {

// One sleep: a single-shot timer and the token's callback race to resume the sleeper; the first
// one on the user-interface thread wins.
struct TimerSleep {
    struct State {
        std::coroutine_handle<> sleeper;
        bool resumed = false;
        bool cancelled = false;
        QPointer<QTimer> timer;
        CancellationRegistration registration;

        void resume(bool byCancellation)
        {
            // Resuming a coroutine handle twice is undefined behaviour, so the loser of the race
            // must stop here.
            if (resumed)
                return;
            resumed = true;
            cancelled = byCancellation;
            // deleteLater, because this may be running inside the timer's own timeout signal.
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
            // Must come last: the resumed coroutine may destroy the awaiter, and only the caller's
            // locked pointer then keeps this state alive.
            sleeper.resume();
        }
    };

    std::chrono::milliseconds duration;
    CancellationToken token;
    std::shared_ptr<State> state = std::make_shared<State>();

    // With a token already cancelled no timer is made, and await_resume throws straight away.
    bool await_ready() const { return token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> sleeper)
    {
        state->sleeper = sleeper;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        state->timer = timer;
        // A strong reference would form a cycle, since the state owns the registration that holds
        // the callback.
        std::weak_ptr<State> weak = state;
        QObject::connect(timer, &QTimer::timeout, timer, [weak] {
            if (auto s = weak.lock())
                s->resume(false);
        });
        // Cancellation may come from any thread; the resumption happens on the timer's.
        state->registration = token.onCancel([weak, timer = QPointer<QTimer>(timer)] {
            if (!timer)
                return;
            // Queued, so that the sleeper never resumes inside the cancelling call, even on the
            // same thread.
            QMetaObject::invokeMethod(
                timer.data(),
                [weak] {
                    if (auto s = weak.lock())
                        s->resume(true);
                },
                Qt::QueuedConnection);
        });
        timer->start(duration);
    }

    void await_resume()
    {
        // `!resumed` covers the path that never suspended. If the timer won and the token was
        // cancelled just afterwards, `resumed` is true and `cancelled` false, so the sleep
        // completes normally.
        const bool cancelled = token.isCancelled() && (state->cancelled || !state->resumed);
        state->registration.reset();
        if (cancelled)
            throw CancellationError();
    }
};

class SystemSessionClock final : public SessionClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    MonotonicInstant monotonicNow() const override { return MonotonicClock::now(); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) override
    {
        // Named first: g++ 12 destroys an aggregate temporary of a co_await twice.
        TimerSleep timerSleep{duration, std::move(token)};
        co_await timerSleep;
    }
};

}  // namespace

std::shared_ptr<SessionClock> SessionClock::system()
{
    return std::make_shared<SystemSessionClock>();
}

}  // namespace sovri
