/*
 * Turns capture trace callbacks into log lines and timed intervals. A begin opens the capture and
 * startup intervals, milestones close one phase and open the next, and the finish closes whatever
 * is left before the summary and steps are logged. Open intervals live in a map keyed by trace id
 * and guarded by one mutex, while the static line builders touch no shared state. A milestone or
 * finish for an id not in the map is still logged, just without intervals.
 */
#include "linux/trace/LinuxCaptureTraceObserver.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace sovri {

// Debug lines of both are off unless switched on, like the system log's debug level.
Q_LOGGING_CATEGORY(captureTraceLog, "app.sovri.mac.capture-trace", QtInfoMsg)
Q_LOGGING_CATEGORY(pointsOfInterestLog, "app.sovri.mac.points-of-interest", QtInfoMsg)

namespace {

using Interval = LinuxCaptureTraceObserver::Interval;
using M = CaptureMilestone;

// The identifier of events that belong to no interval.
constexpr quint64 exclusiveSignpostID = 0;

// Starts at 1 so that 0 stays free for events without an interval. Shared by every observer in the
// process.
std::atomic<quint64> nextSignpostID{1};

const char* signpostName(Interval interval)
{
    switch (interval) {
    case Interval::capture: return "Capture";
    case Interval::startup: return "Startup";
    case Interval::recording: return "Recording";
    case Interval::transcription: return "Transcription";
    case Interval::processing: return "Processing";
    case Interval::delivery: return "Delivery";
    }
    return "";
}

// Each field brings its own leading space, so the result can be appended straight to a line.
// Segments without a duration are left out rather than shown as zero: a 0.25 s segment adds "
// name=250ms".
QString segmentFields(const CaptureTrace& trace, const QList<CaptureTraceSegment>& segments)
{
    QString fields;
    for (const CaptureTraceSegment& segment : segments) {
        if (const auto duration = trace.duration(segment))
            fields += QLatin1Char(' ') + segment.name + QLatin1Char('=')
                + QString::number(LinuxCaptureTraceObserver::wholeMilliseconds(*duration)) + QStringLiteral("ms");
    }
    return fields;
}

template<typename T> QString caseOrDash(const std::optional<T>& value)
{
    return value ? json::caseName(*value) : QStringLiteral("-");
}

}  // namespace

// The first eight hex digits, which are the UUID's first group. Enough to match up the lines of
// one capture, but not guaranteed unique.
QString LinuxCaptureTraceObserver::shortIdentifier(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower().left(8);
}

qint64 LinuxCaptureTraceObserver::wholeMilliseconds(double seconds)
{
    // For example 0.0625 s is 62.5 and gives 63, and -0.0625 s gives -63.
    const double milliseconds = std::round(seconds * 1000.0);  // halves away from zero
    if (std::isnan(milliseconds))
        return 0;
    // Converting a double outside qint64's range is undefined, so values are clamped a little
    // before the limit of about 9.22e18. Infinities end up here too.
    if (milliseconds >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (milliseconds <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(milliseconds);
}

QString LinuxCaptureTraceObserver::milestoneLine(const QUuid& id, CaptureMilestone milestone, double offset)
{
    return QStringLiteral("capture ") + shortIdentifier(id) + QLatin1Char(' ') + json::caseName(milestone)
        + QStringLiteral(" +") + QString::number(wholeMilliseconds(offset)) + QStringLiteral("ms");
}

QString LinuxCaptureTraceObserver::summaryLine(const CaptureTrace& trace)
{
    // The multi-argument arg() fills all places in one pass, so a "%1" inside an error kind is not
    // replaced again.
    QString line = QStringLiteral("capture %1 mode=%2 intelligence=%3 route=%4 outcome=%5 last=%6 error=%7")
                       .arg(shortIdentifier(trace.id()), json::caseName(trace.mode()),
                            json::caseName(trace.intelligenceMode()), caseOrDash(trace.processingRoute()),
                            caseOrDash(trace.outcome()), caseOrDash(trace.lastReachedMilestone()),
                            trace.errorKind().value_or(QStringLiteral("-")));
    return line + segmentFields(trace, CaptureTraceSegment::summaries());
}

QString LinuxCaptureTraceObserver::stepsLine(const CaptureTrace& trace)
{
    return QStringLiteral("capture ") + shortIdentifier(trace.id()) + QStringLiteral(" steps")
        + segmentFields(trace, CaptureTraceSegment::steps());
}

QString LinuxCaptureTraceObserver::learningLine(double duration, qint64 candidateCount, qint64 savedCount)
{
    return QStringLiteral("dictionary-learning classify=") + QString::number(wholeMilliseconds(duration))
        + QStringLiteral("ms candidates=") + QString::number(candidateCount) + QStringLiteral(" saved=")
        + QString::number(savedCount);
}

LinuxCaptureTraceObserver::IntervalState LinuxCaptureTraceObserver::beginInterval(Interval interval, quint64 signpostID)
{
    qCDebug(pointsOfInterestLog, "begin %s id=%llu", signpostName(interval), static_cast<unsigned long long>(signpostID));
    // The clock is read even with debug lines off, so an interval still has its start if they are
    // switched on before it ends.
    return {MonotonicClock::now()};
}

void LinuxCaptureTraceObserver::endInterval(Interval interval, quint64 signpostID, const IntervalState& state)
{
    if (!pointsOfInterestLog().isDebugEnabled())
        return;
    const double elapsed = timeInterval(MonotonicClock::now() - state.begunAt) * 1000.0;
    qCDebug(pointsOfInterestLog, "end %s id=%llu elapsed=%.3fms", signpostName(interval),
            static_cast<unsigned long long>(signpostID), elapsed);
}

void LinuxCaptureTraceObserver::endIfOpen(TraceState& state, Interval interval)
{
    // The enumerator's value is the array index, so a new Interval also needs a larger
    // openIntervals.
    auto& open = state.openIntervals[std::size_t(interval)];
    if (!open)
        return;
    // Copied first because `open` refers to the slot that the reset empties.
    const IntervalState ended = *open;
    open.reset();
    endInterval(interval, state.signpostID, ended);
}

void LinuxCaptureTraceObserver::beginUnlessOpen(TraceState& state, Interval interval)
{
    auto& open = state.openIntervals[std::size_t(interval)];
    // An interval already running keeps its original start, so a repeated milestone does not
    // shorten it.
    if (!open)
        open = beginInterval(interval, state.signpostID);
}

void LinuxCaptureTraceObserver::captureTraceDidBegin(const CaptureTrace& trace)
{
    TraceState state;
    // Relaxed order is enough: the number only has to be unique and orders no other memory.
    state.signpostID = nextSignpostID.fetch_add(1, std::memory_order_relaxed);
    state.openIntervals[std::size_t(Interval::capture)] = beginInterval(Interval::capture, state.signpostID);
    state.openIntervals[std::size_t(Interval::startup)] = beginInterval(Interval::startup, state.signpostID);
    const std::lock_guard lock(m_lock);
    // A trace begun again replaces the first; that one's intervals are dropped, not ended.
    m_traces.insert(trace.id(), state);
}

void LinuxCaptureTraceObserver::captureTrace(const QUuid& id, CaptureMilestone milestone, double offset)
{
    quint64 eventID = exclusiveSignpostID;
    {
        const std::lock_guard lock(m_lock);
        const auto found = m_traces.find(id);
        if (found != m_traces.end()) {
            TraceState& state = *found;
            // Tolerates skipped milestones. If processingFinished comes without
            // transcriptionFinished, delivery opens while transcription stays open until the trace
            // finishes.
            const auto move = [&](Interval ending, std::optional<Interval> beginning) {
                endIfOpen(state, ending);
                if (beginning)
                    beginUnlessOpen(state, *beginning);
            };
            switch (milestone) {
            case M::listening: move(Interval::startup, Interval::recording); break;
            case M::stopRequested: move(Interval::recording, Interval::transcription); break;
            case M::transcriptionFinished: move(Interval::transcription, Interval::processing); break;
            case M::processingFinished: move(Interval::processing, Interval::delivery); break;
            case M::deliveryFinished: move(Interval::delivery, std::nullopt); break;
            default: break;
            }
            // Copied out so that the log lines below can be written after the lock is released.
            eventID = state.signpostID;
        }
    }
    qCDebug(pointsOfInterestLog, "event Milestone id=%llu %s", static_cast<unsigned long long>(eventID),
            qUtf8Printable(json::caseName(milestone)));
    qCDebug(captureTraceLog, "%s", qUtf8Printable(milestoneLine(id, milestone, offset)));
}

void LinuxCaptureTraceObserver::captureTraceDidFinish(const CaptureTrace& trace)
{
    std::optional<TraceState> state;
    {
        const std::lock_guard lock(m_lock);
        const auto found = m_traces.find(trace.id());
        if (found != m_traces.end()) {
            // Taking the state out under the lock leaves this call its sole owner, so the
            // intervals can be ended unlocked. A milestone arriving later finds no trace and is
            // logged with id 0.
            state = *found;
            m_traces.erase(found);
        }
    }
    if (state) {
        // A capture that stops early closes here: one finishing right after listening still has
        // capture and recording open.
        for (const Interval interval : {Interval::capture, Interval::startup, Interval::recording,
                                        Interval::transcription, Interval::processing, Interval::delivery})
            endIfOpen(*state, interval);
    }
    qCInfo(captureTraceLog, "%s", qUtf8Printable(summaryLine(trace)));
    qCInfo(captureTraceLog, "%s", qUtf8Printable(stepsLine(trace)));
}

void LinuxCaptureTraceObserver::dictionaryLearningDidClassify(double duration, qint64 candidateCount, qint64 savedCount)
{
    qCInfo(captureTraceLog, "%s", qUtf8Printable(learningLine(duration, candidateCount, savedCount)));
}

}  // namespace sovri
