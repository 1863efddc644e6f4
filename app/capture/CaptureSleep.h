#pragma once

#include "app/session/SessionClock.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace sovri {

// A sleep of the capture's delayed work on the session's clock: a failed or cancelled sleep only
// ends early; the sleeper decides after it whether it still has anything to do.
inline QCoro::Task<> sleepIgnoringFailure(SessionClock& clock, std::chrono::milliseconds duration,
                                          CancellationToken token)
{
    try {
        co_await clock.sleep(duration, std::move(token));
    } catch (...) {
    }
}

}  // namespace sovri
