/*
 * Builds the fixed intervals by which a trace is measured: the named summaries and the steps
 * between neighbouring milestones. The summaries are spelled out one by one, while the steps are
 * derived from the chains in CaptureMilestones and change with them. Both lists are built on first
 * use and then returned by reference. A segment holds no time itself; CaptureTrace::duration()
 * supplies the seconds.
 */
#include "core/model/trace/CaptureTraceSegment.h"

#include "core/model/Hashing.h"

namespace sovri {

namespace {

CaptureTraceSegment segment(const char* name, CaptureMilestone from, CaptureMilestone to)
{
    return {QString::fromLatin1(name), from, to};
}

template<std::size_t N> void appendSteps(QList<CaptureTraceSegment>& steps, const std::array<CaptureMilestone, N>& chain)
{
    // Writing i + 1 < N avoids N - 1, which would wrap round for an empty chain. A chain of one
    // milestone adds nothing.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const QString name = json::caseName(chain[i]) + QLatin1Char('>') + json::caseName(chain[i + 1]);
        steps.append({name, chain[i], chain[i + 1]});
    }
}

}  // namespace

using M = CaptureMilestone;

// The next three segments divide this one without gaps: a dispatch of 0.02 s, a preparation of
// 0.18 s and a speech startup of 0.30 s make 0.50 s here.
CaptureTraceSegment CaptureTraceSegment::readyToSpeak() { return segment("readyToSpeak", M::hotkeyPressed, M::listening); }
CaptureTraceSegment CaptureTraceSegment::hotkeyDispatch() { return segment("hotkeyDispatch", M::hotkeyPressed, M::hotkeyHandled); }
CaptureTraceSegment CaptureTraceSegment::appPreparation() { return segment("appPreparation", M::hotkeyHandled, M::speechStartRequested); }
CaptureTraceSegment CaptureTraceSegment::speechStartup() { return segment("speechStartup", M::speechStartRequested, M::listening); }
CaptureTraceSegment CaptureTraceSegment::analyzerStartup() { return segment("analyzerStartup", M::audioEngineStarted, M::analyzerPrepared); }
CaptureTraceSegment CaptureTraceSegment::firstAudio() { return segment("firstAudio", M::hotkeyPressed, M::firstAudioBuffer); }
CaptureTraceSegment CaptureTraceSegment::firstPartial() { return segment("firstPartial", M::hotkeyPressed, M::firstPartial); }
CaptureTraceSegment CaptureTraceSegment::recording() { return segment("recording", M::listening, M::stopRequested); }
CaptureTraceSegment CaptureTraceSegment::transcription() { return segment("transcription", M::stopRequested, M::transcriptionFinished); }
CaptureTraceSegment CaptureTraceSegment::processing() { return segment("processing", M::transcriptionFinished, M::processingFinished); }
CaptureTraceSegment CaptureTraceSegment::delivery() { return segment("delivery", M::processingFinished, M::deliveryFinished); }
// Ends at deliveryCommitted, whereas delivery() runs on to deliveryFinished, so this is not the
// sum of transcription, processing and delivery.
CaptureTraceSegment CaptureTraceSegment::stopToDelivered() { return segment("stopToDelivered", M::stopRequested, M::deliveryCommitted); }

const QList<CaptureTraceSegment>& CaptureTraceSegment::summaries()
{
    static const QList<CaptureTraceSegment> all{
        readyToSpeak(), hotkeyDispatch(), appPreparation(), speechStartup(),
        analyzerStartup(), firstAudio(), firstPartial(), recording(),
        transcription(), processing(), delivery(), stopToDelivered(),
    };
    return all;
}

const QList<CaptureTraceSegment>& CaptureTraceSegment::steps()
{
    // A function-local static: built once, safely under concurrent first use.
    static const QList<CaptureTraceSegment> all = [] {
        QList<CaptureTraceSegment> steps;
        // The order of these calls fixes the positions in the list: 0 to 11 for startup, 12 to 15
        // for the analyser, 16 to 21 for the finish.
        appendSteps(steps, CaptureMilestones::startupChain);
        appendSteps(steps, CaptureMilestones::analyzerChain);
        appendSteps(steps, CaptureMilestones::finishChain);
        return steps;
    }();
    return all;
}

size_t qHash(const CaptureTraceSegment& value, size_t seed)
{
    // Takes in the same three members as the defaulted equality, with the milestones hashed by
    // name and not by number.
    return hashing::all(seed, value.name, json::caseName(value.from), json::caseName(value.to));
}

}  // namespace sovri
