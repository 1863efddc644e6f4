#pragma once

#include "core/model/trace/CaptureTrace.h"

#include <optional>

namespace sovri {

// Holds the trace of the running capture for the session; every change goes through the capture's
// id, so that a late milestone of an earlier capture cannot land on the current one.
class CaptureTraceRecorder {
public:
    const std::optional<CaptureTrace>& current() const { return m_current; }

    // Replaces the current trace; returns the replaced one when it was not finished.
    std::optional<CaptureTrace> begin(CaptureTrace trace);
    // False when no trace is current or its id is another.
    bool mark(CaptureMilestone milestone, const QUuid& id, MonotonicInstant at);
    // Only on the current, unfinished trace with this id.
    void setProcessingRoute(HistoryProcessingRoute route, const QUuid& id);
    // Finishes and clears the current trace and returns it; absent when none or already finished.
    // Takes no id: the caller checks the current one first.
    std::optional<CaptureTrace> finish(CaptureTraceOutcome outcome, std::optional<QString> errorKind,
                                       MonotonicInstant at);

    friend bool operator==(const CaptureTraceRecorder&, const CaptureTraceRecorder&) = default;

private:
    std::optional<CaptureTrace> m_current;
};

}  // namespace sovri
