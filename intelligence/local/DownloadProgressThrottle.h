#pragma once

#include "intelligence/local/LocalModelStatusTransitions.h"

#include <chrono>
#include <optional>

namespace sovri {

// Thins the hub client's progress reports before they reach the status and the checkpoint: a
// download of gigabytes reports every few kilobytes, and each accepted report is an fsynced file
// write. Bounded by time alone, so that a faster network brings no more writes: a report passes
// when 250 ms have gone by since the last one that passed; the first report and a report of
// completion always pass. A report held back is kept, so that the owner can deliver the latest one
// when it falls due or when the download ends.
class DownloadProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Report = LocalModelStatusTransitions::ProgressReport;

    static constexpr std::chrono::milliseconds interval{250};

    // True when `report` goes through now; otherwise it becomes the held report.
    bool offer(const Report &report, Clock::time_point now);
    // The held report, if any; it counts as passed from then on.
    std::optional<Report> takeHeld(Clock::time_point now);
    bool holds() const { return m_held.has_value(); }
    // How long the held report still has to wait.
    std::chrono::milliseconds heldDueIn(Clock::time_point now) const;

private:
    void pass(Clock::time_point now);

    std::optional<Clock::time_point> m_lastTime;
    std::optional<Report> m_held;
};

} // namespace sovri
