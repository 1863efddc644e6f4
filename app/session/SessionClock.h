#pragma once

#include "core/async/CancellationToken.h"
#include "core/model/trace/MonotonicClock.h"

#include <QDateTime>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace sovri {

// The session's time: the wall clock for dates that are stored or shown, the monotonic clock for
// spans, and the sleeps of its delayed work, so that tests can run them on a virtual clock.
// User-interface thread only.
class SessionClock {
public:
    SessionClock() = default;
    SessionClock(const SessionClock&) = delete;
    SessionClock& operator=(const SessionClock&) = delete;
    virtual ~SessionClock() = default;

    virtual QDateTime now() const = 0;
    virtual MonotonicInstant monotonicNow() const = 0;
    // The zone whose calendar days the usage figures count.
    virtual QTimeZone timeZone() const { return QTimeZone::systemTimeZone(); }
    // Completes after `duration`; throws CancellationError once `token` is cancelled (at once when
    // it already is). Resumes on the user-interface thread.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) = 0;

    // The real clocks, with Qt timers for the sleeps.
    static std::shared_ptr<SessionClock> system();
};

}  // namespace sovri
