#pragma once

#include "core/model/Json.h"
#include "core/model/trace/CaptureTrace.h"

#include <QMap>

#include <optional>

namespace sovri {

// The latency record stored with a history entry, derived from the capture's trace. Seconds.
struct HistoryPhaseTimings {
    double recording = 0;      // listening to stopRequested
    double transcription = 0;  // stopRequested to transcriptionFinished
    double processing = 0;     // transcriptionFinished to processingFinished
    double delivery = 0;       // processingFinished to deliveryFinished
    QMap<CaptureMilestone, double> milestones{};  // offset from the press of every milestone reached
    std::optional<CaptureTraceOutcome> outcome{};

    // A phase whose milestones are not both marked is 0; nothing is clamped. `outcome` is the one
    // given, not the trace's own.
    static HistoryPhaseTimings fromTrace(const CaptureTrace& trace, CaptureTraceOutcome outcome);

    // The sum of the four phases.
    double total() const { return recording + transcription + processing + delivery; }
    // From the stored offsets; absent (not 0) unless both milestones are there.
    std::optional<double> duration(const CaptureTraceSegment& segment) const;

    friend bool operator==(const HistoryPhaseTimings&, const HistoryPhaseTimings&) = default;
};

size_t qHash(const HistoryPhaseTimings& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const HistoryPhaseTimings& value);
// Tolerant: milestone keys that name no milestone are dropped, an outcome text that names no
// outcome reads as none; wrong value types still fail.
template<> HistoryPhaseTimings decode<HistoryPhaseTimings>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
