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

    RecordingTraceObserver();
    ~RecordingTraceObserver() override;

    QList<CaptureTrace> begun;
    QList<Mark> marks;
    QList<CaptureTrace> finished;
    // "begin", "mark(<milestone>)", "finish(<outcome>)" in the order they came.
    QStringList events;

    void captureTraceDidBegin(const CaptureTrace& trace) override;
    void captureTrace(const QUuid& id, CaptureMilestone milestone, double offset) override;
    void captureTraceDidFinish(const CaptureTrace& trace) override;
    void dictionaryLearningDidClassify(double, qint64, qint64) override;

    // The milestones reported for one trace, in order.
    QStringList milestonesOf(const QUuid& id) const;
};

// The shortcut monitor's side of a test: triggers reach the session's handler from a thread of
// their own, as the X RECORD thread delivers them; each call returns once the handler has.
void fireFromMonitorThread(const LoggingHotkeys& hotkeys, const HotkeyTrigger& trigger);

// Speech milestones, reported from the service's own thread.
void reportFromSpeechThread(const LoggingSpeech& speech, QList<CaptureMilestone> milestones, MonotonicInstant at);

}  // namespace sovri
