/*
 * Records what a trace observer is told and plays hotkey triggers and speech milestones into the
 * session's callbacks from another thread. Each observer call goes into a typed list and, as text,
 * into one shared order of events. The two thread helpers join before returning, so the callback
 * has run by then, though work it posted elsewhere may still be due.
 */
#include "tests/support/capture/ControllerTwins.h"

namespace sovri {

RecordingTraceObserver::RecordingTraceObserver() = default;
RecordingTraceObserver::~RecordingTraceObserver() = default;

void RecordingTraceObserver::captureTraceDidBegin(const CaptureTrace& trace)
{
    begun.append(trace);
    events.append(QStringLiteral("begin"));
}

void RecordingTraceObserver::captureTrace(const QUuid& id, CaptureMilestone milestone, double offset)
{
    marks.append({id, milestone, offset});
    events.append(QStringLiteral("mark(%1)").arg(json::caseName(milestone)));
}

void RecordingTraceObserver::captureTraceDidFinish(const CaptureTrace& trace)
{
    finished.append(trace);
    // A trace without an outcome is logged as "finish()".
    events.append(QStringLiteral("finish(%1)").arg(trace.outcome() ? json::caseName(*trace.outcome()) : QString()));
}

void RecordingTraceObserver::dictionaryLearningDidClassify(double, qint64, qint64) {}

QStringList RecordingTraceObserver::milestonesOf(const QUuid& id) const
{
    QStringList names;
    for (const Mark& mark : marks) {
        // Marks of different traces may be interleaved in the list; the filter keeps their order
        // of arrival.
        if (mark.id == id)
            names.append(json::caseName(mark.milestone));
    }
    return names;
}

void fireFromMonitorThread(const LoggingHotkeys& hotkeys, const HotkeyTrigger& trigger)
{
    const HotkeyMonitoring::Handler handler = hotkeys.handler;
    if (!handler)
        return;
    // The join blocks the calling thread, so a handler that waits for that thread would never
    // return.
    std::thread([handler, trigger] { handler(trigger); }).join();
}

void reportFromSpeechThread(const LoggingSpeech& speech, QList<CaptureMilestone> milestones, MonotonicInstant at)
{
    const SpeechTranscribing::MilestoneCallback callback = speech.milestones;
    if (!callback)
        return;
    // One thread reports the whole list in order, with the same instant for each milestone.
    std::thread([callback, milestones, at] {
        for (const CaptureMilestone milestone : milestones)
            callback(milestone, at);
    }).join();
}

}  // namespace sovri
