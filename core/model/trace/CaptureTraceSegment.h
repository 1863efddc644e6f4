#pragma once

#include "core/model/trace/CaptureMilestone.h"

#include <QList>
#include <QString>

namespace sovri {

// A named interval between two milestones of a capture.
struct CaptureTraceSegment {
    QString name;
    CaptureMilestone from = CaptureMilestone::hotkeyPressed;
    CaptureMilestone to = CaptureMilestone::hotkeyPressed;

    // The named segments, each called after itself.
    static CaptureTraceSegment readyToSpeak();
    static CaptureTraceSegment hotkeyDispatch();
    static CaptureTraceSegment appPreparation();
    static CaptureTraceSegment speechStartup();
    static CaptureTraceSegment analyzerStartup();
    static CaptureTraceSegment firstAudio();
    static CaptureTraceSegment firstPartial();
    static CaptureTraceSegment recording();
    static CaptureTraceSegment transcription();
    static CaptureTraceSegment processing();
    static CaptureTraceSegment delivery();
    static CaptureTraceSegment stopToDelivered();

    // The twelve named segments, in reporting order.
    static const QList<CaptureTraceSegment>& summaries();
    // One segment per consecutive pair of each chain (startup, analyser, finish), named
    // "from>to": 22 in all, built once.
    static const QList<CaptureTraceSegment>& steps();

    friend bool operator==(const CaptureTraceSegment&, const CaptureTraceSegment&) = default;
};

size_t qHash(const CaptureTraceSegment& value, size_t seed = 0);

}  // namespace sovri
