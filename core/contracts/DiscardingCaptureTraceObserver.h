#pragma once

#include "core/contracts/CaptureTraceObserving.h"

namespace sovri {

// The trace observer of the fixture set: ignores every event.
class DiscardingCaptureTraceObserver final : public CaptureTraceObserving {
public:
    void captureTraceDidBegin(const CaptureTrace&) override {}
    void captureTrace(const QUuid&, CaptureMilestone, double) override {}
    void captureTraceDidFinish(const CaptureTrace&) override {}
    void dictionaryLearningDidClassify(double, qint64, qint64) override {}
};

}  // namespace sovri
