#pragma once

#include "core/model/Json.h"
#include "core/model/ai/IntelligenceMode.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/history/HistoryProcessingRoute.h"
#include "core/model/trace/CaptureMilestone.h"
#include "core/model/trace/CaptureTraceSegment.h"
#include "core/model/trace/MonotonicClock.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace sovri {

// How a capture ended.
enum class CaptureTraceOutcome {
    completed,
    completedWithRawFallback,  // delivered, but the raw transcript because the rewrite failed
    deliveryFailed,
    failed,
    cancelled,
};

// The latency trace of one capture: the monotonic instant at which it reached each milestone.
// The first mark of a milestone wins; finish() happens once and closes the trace.
class CaptureTrace {
public:
    // `hotkeyHandled` is never earlier than the press.
    CaptureTrace(QUuid id, CaptureMode mode, IntelligenceMode intelligenceMode, MonotonicInstant pressedAt,
                 MonotonicInstant handledAt);

    const QUuid& id() const { return m_id; }
    CaptureMode mode() const { return m_mode; }
    IntelligenceMode intelligenceMode() const { return m_intelligenceMode; }
    MonotonicInstant origin() const { return m_origin; }
    const QMap<CaptureMilestone, MonotonicInstant>& instants() const { return m_instants; }
    const std::optional<CaptureTraceOutcome>& outcome() const { return m_outcome; }
    const std::optional<QString>& errorKind() const { return m_errorKind; }
    const std::optional<HistoryProcessingRoute>& processingRoute() const { return m_processingRoute; }
    void setProcessingRoute(std::optional<HistoryProcessingRoute> route) { m_processingRoute = route; }

    bool isFinished() const { return m_outcome.has_value(); }

    // False when finished, for `finished` itself, and for a milestone already marked.
    bool mark(CaptureMilestone milestone, MonotonicInstant at);
    // False, changing nothing, when already finished.
    bool finish(CaptureTraceOutcome outcome, std::optional<QString> errorKind, MonotonicInstant at);

    // Seconds from the origin; absent for an unmarked milestone.
    std::optional<double> offset(CaptureMilestone milestone) const;
    QMap<CaptureMilestone, double> offsets() const;
    // Seconds from `from` to `to`, negative when `to` came first; absent unless both are marked.
    std::optional<double> duration(const CaptureTraceSegment& segment) const;
    // The marked milestone with the latest instant, `finished` left out.
    std::optional<CaptureMilestone> lastReachedMilestone() const;

    // The short label of the error that ended a capture: "cancelled" for a cancellation, the case
    // name of a SovriError, else the name of the error's type.
    static QString errorKindOf(const std::exception_ptr& error);

    friend bool operator==(const CaptureTrace&, const CaptureTrace&) = default;

private:
    QUuid m_id;
    CaptureMode m_mode;
    IntelligenceMode m_intelligenceMode;
    MonotonicInstant m_origin;
    QMap<CaptureMilestone, MonotonicInstant> m_instants;
    std::optional<CaptureTraceOutcome> m_outcome;
    std::optional<QString> m_errorKind;
    std::optional<HistoryProcessingRoute> m_processingRoute;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::CaptureTraceOutcome, {sovri::CaptureTraceOutcome::completed, "completed"},
                {sovri::CaptureTraceOutcome::completedWithRawFallback, "completedWithRawFallback"},
                {sovri::CaptureTraceOutcome::deliveryFailed, "deliveryFailed"},
                {sovri::CaptureTraceOutcome::failed, "failed"},
                {sovri::CaptureTraceOutcome::cancelled, "cancelled"})

namespace sovri {
inline size_t qHash(CaptureTraceOutcome value, size_t seed = 0) { return ::qHash(int(value), seed); }
}  // namespace sovri
