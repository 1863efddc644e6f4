/*
 * Decides by elapsed time which progress reports go through at once and keeps the newest one that
 * may not. Letting a report through restarts the interval and empties the held slot, so an older
 * figure is not delivered after a newer one.
 */
#include "intelligence/local/DownloadProgressThrottle.h"

#include <algorithm>
#include <utility>

namespace sovri {

bool DownloadProgressThrottle::offer(const Report &report, Clock::time_point now)
{
    const bool complete = report.fraction >= 1.0 || (report.totalBytes > 0 && report.completedBytes >= report.totalBytes);
    const bool due = !m_lastTime || now - *m_lastTime >= interval;
    if (!complete && !due) {
        m_held = report;
        return false;
    }
    pass(now);
    return true;
}

std::optional<DownloadProgressThrottle::Report> DownloadProgressThrottle::takeHeld(Clock::time_point now)
{
    std::optional<Report> held = std::exchange(m_held, std::nullopt);
    if (held)
        pass(now);
    return held;
}

std::chrono::milliseconds DownloadProgressThrottle::heldDueIn(Clock::time_point now) const
{
    if (!m_lastTime)
        return std::chrono::milliseconds(0);
    // Rounded up, so that 100.2 ms left gives 101 ms and not a wait that ends too soon.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_lastTime + interval - now);
    return std::max(left, std::chrono::milliseconds(0));
}

void DownloadProgressThrottle::pass(Clock::time_point now)
{
    m_lastTime = now;
    m_held.reset();
}

} // namespace sovri
