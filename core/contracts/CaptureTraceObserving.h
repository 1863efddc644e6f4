#pragma once

#include "core/model/trace/CaptureMilestone.h"
#include "core/model/trace/CaptureTrace.h"

#include <QUuid>

namespace sovri {

// Reports the capture trace (held as `captureTrace`). Called on the user-interface thread, in the
// order begin, marks, finish for one capture: an implementation returns at once.
class CaptureTraceObserving {
public:
    virtual ~CaptureTraceObserving() = default;

    virtual void captureTraceDidBegin(const CaptureTrace& trace) = 0;
    // Only for marks the trace accepted; `offset` in seconds since the press.
    virtual void captureTrace(const QUuid& id, CaptureMilestone didMark, double offset) = 0;
    virtual void captureTraceDidFinish(const CaptureTrace& trace) = 0;
    // An observed correction was classified (`duration` in seconds) and its candidates handled.
    virtual void dictionaryLearningDidClassify(double duration, qint64 candidateCount, qint64 savedCount) = 0;
};

}  // namespace sovri
