#pragma once

#include "tests/support/session/TwinServices.h"

#include "core/contracts/CaptureTraceObserving.h"
#include "core/model/Json.h"
#include "core/model/trace/CaptureTrace.h"

#include <QList>
#include <QStringList>

#include <thread>

namespace sovri {

// The trace observer as a list of what it was told, in order.
class RecordingTraceObserver final : public CaptureTraceObserving {
public:
    struct Mark {
        QUuid id;
        CaptureMilestone milestone;
        double offset = 0;
    };

    QList<CaptureTrace> begun;
    QList<Mark> marks;
    QList<CaptureTrace> finished;
    // "begin", "mark(<milestone>)", "finish(<outcome>)" in the order they came.
    QStringList events;

    void captureTraceDidBegin(const CaptureTrace& trace) override
    {
        begun.append(trace);
        events.append(QStringLiteral("begin"));
    }
    void captureTrace(const QUuid& id, CaptureMilestone milestone, double offset) override
    {
        marks.append({id, milestone, offset});
        events.append(QStringLiteral("mark(%1)").arg(json::caseName(milestone)));
    }
    void captureTraceDidFinish(const CaptureTrace& trace) override
    {
        finished.append(trace);
        events.append(QStringLiteral("finish(%1)").arg(trace.outcome() ? json::caseName(*trace.outcome()) : QString()));
    }
    void dictionaryLearningDidClassify(double, qint64, qint64) override {}

    // The milestones reported for one trace, in order.
    QStringList milestonesOf(const QUuid& id) const
    {
        QStringList names;
        for (const Mark& mark : marks) {
            if (mark.id == id)
                names.append(json::caseName(mark.milestone));
        }
        return names;
    }
};

// The shortcut monitor's side of a test: triggers reach the session's handler from a thread of
// their own, as the X RECORD thread delivers them; each call returns once the handler has.
inline void fireFromMonitorThread(const LoggingHotkeys& hotkeys, const HotkeyTrigger& trigger)
{
    const HotkeyMonitoring::Handler handler = hotkeys.handler;
    if (!handler)
        return;
    std::thread([handler, trigger] { handler(trigger); }).join();
}

// Speech milestones, reported from the service's own thread.
inline void reportFromSpeechThread(const LoggingSpeech& speech, QList<CaptureMilestone> milestones, MonotonicInstant at)
{
    const SpeechTranscribing::MilestoneCallback callback = speech.milestones;
    if (!callback)
        return;
    std::thread([callback, milestones, at] {
        for (const CaptureMilestone milestone : milestones)
            callback(milestone, at);
    }).join();
}

}  // namespace sovri
