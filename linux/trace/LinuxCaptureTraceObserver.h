#pragma once

#include "core/contracts/CaptureTraceObserving.h"

#include <QHash>
#include <QLoggingCategory>

#include <array>
#include <mutex>
#include <optional>

namespace sovri {

// The capture trace in the log: milestone lines (debug) and per-capture summary and step lines
// (info) in "app.sovri.mac.capture-trace", and the capture's phases as intervals (debug) in
// "app.sovri.mac.points-of-interest". Both categories show debug lines only when switched on
// (QT_LOGGING_RULES). Callable from any thread; keeps only the open intervals of traces that began
// and have not finished.
class LinuxCaptureTraceObserver final : public CaptureTraceObserving {
public:
    enum class Interval { capture, startup, recording, transcription, processing, delivery };

    void captureTraceDidBegin(const CaptureTrace& trace) override;
    void captureTrace(const QUuid& id, CaptureMilestone didMark, double offset) override;
    void captureTraceDidFinish(const CaptureTrace& trace) override;
    void dictionaryLearningDidClassify(double duration, qint64 candidateCount, qint64 savedCount) override;

    // The lines the observer writes, as they are logged.
    static QString shortIdentifier(const QUuid& id);
    // Seconds as whole milliseconds, halves away from zero, the sign kept.
    static qint64 wholeMilliseconds(double seconds);
    static QString milestoneLine(const QUuid& id, CaptureMilestone milestone, double offset);
    static QString summaryLine(const CaptureTrace& trace);
    static QString stepsLine(const CaptureTrace& trace);
    static QString learningLine(double duration, qint64 candidateCount, qint64 savedCount);

private:
    // The begin of an interval, consumed by its end.
    struct IntervalState {
        MonotonicInstant begunAt;
    };
    struct TraceState {
        quint64 signpostID = 0;
        std::array<std::optional<IntervalState>, 6> openIntervals;
    };

    static IntervalState beginInterval(Interval interval, quint64 signpostID);
    static void endInterval(Interval interval, quint64 signpostID, const IntervalState& state);
    static void endIfOpen(TraceState& state, Interval interval);
    static void beginUnlessOpen(TraceState& state, Interval interval);

    std::mutex m_lock;
    QHash<QUuid, TraceState> m_traces;
};

Q_DECLARE_LOGGING_CATEGORY(captureTraceLog)
Q_DECLARE_LOGGING_CATEGORY(pointsOfInterestLog)

}  // namespace sovri
