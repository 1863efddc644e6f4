/*
 * Checks how the timing of one capture is recorded and turned into durations. A trace starts with
 * two milestones, takes further marks as offsets in seconds from the key press, and is closed once
 * by finish; segments then subtract one offset from another. The recorder holds the current trace
 * and applies changes only when the caller's capture id matches, while HistoryPhaseTimings
 * condenses a trace into phase lengths. Every instant is derived from one fixed base, so the tests
 * do not wait or read a clock.
 */
#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "core/model/history/HistoryPhaseTimings.h"
#include "core/model/trace/CaptureTrace.h"
#include "core/model/trace/CaptureTraceRecorder.h"

#include <QTest>

#include <stdexcept>

using namespace sovri;
using namespace std::chrono_literals;
using M = CaptureMilestone;

namespace {

// An arbitrary fixed origin. It lies well above zero, so instants shortly before the press can be
// formed too.
const MonotonicInstant t0 = MonotonicInstant(1000s);

// The press is at t0 and the default handling time 5 ms later. Tests that match on identity pass
// their own id; the others get a random one.
CaptureTrace makeTrace(QUuid id = QUuid::createUuid(), MonotonicInstant handledAt = t0 + 5ms)
{
    return CaptureTrace(id, CaptureMode::dictation, IntelligenceMode::local, t0, handledAt);
}

// Does not derive from std::exception, so its label cannot come from that base class.
struct PlainFailure {};

}  // namespace

class CaptureTraceTest : public QObject {
    Q_OBJECT

private slots:
    // Offsets are seconds after the press: 0.0 for the press itself and 0.005 for handling 5 ms
    // later.
    void aNewTraceHoldsTheTwoOpeningMilestones()
    {
        const CaptureTrace trace = makeTrace();
        const auto offsets = trace.offsets();
        QCOMPARE(offsets.size(), 2);
        QCOMPARE(offsets.value(M::hotkeyPressed), 0.0);
        QCOMPARE(offsets.value(M::hotkeyHandled), 0.005);
        QCOMPARE(trace.lastReachedMilestone(), std::optional(M::hotkeyHandled));
        QVERIFY(!trace.isFinished());

        // Handled before pressed is pinned to the press.
        const CaptureTrace early = makeTrace(QUuid::createUuid(), t0 - 3ms);
        QCOMPARE(early.offset(M::hotkeyHandled), std::optional(0.0));
    }

    void theFirstMarkWinsAndFinishHappensOnce()
    {
        CaptureTrace trace = makeTrace();
        // mark reports whether it stored anything. The second call is refused and the offset stays
        // 0.2, so repeated callbacks cannot move a milestone.
        QVERIFY(trace.mark(M::listening, t0 + 200ms));
        QVERIFY(!trace.mark(M::listening, t0 + 900ms));
        QCOMPARE(trace.offset(M::listening), std::optional(0.2));
        // The finished milestone cannot be set through mark; it appears only through finish, which
        // also records an outcome.
        QVERIFY(!trace.mark(M::finished, t0 + 1s));
        QVERIFY(!trace.offset(M::stopRequested));
        // A duration needs both ends. Listening is marked but stopRequested is not, so there is no
        // value yet.
        QVERIFY(!trace.duration(CaptureTraceSegment::recording()));

        QVERIFY(trace.mark(M::stopRequested, t0 + 2500ms));
        // 2.5 s - 0.2 s = 2.3 s from listening to the stop request.
        QCOMPARE(trace.duration(CaptureTraceSegment::recording()), std::optional(2.3));
        // Out of order: negative, not clamped.
        QVERIFY(trace.mark(M::firstAudioBuffer, t0 + 100ms));
        QCOMPARE(trace.duration({QStringLiteral("x"), M::listening, M::firstAudioBuffer}), std::optional(-0.1));

        // After this call the trace is closed: a second finish and a later mark both return false,
        // and outcome, error kind and the finish offset of 3.0 keep their first values.
        QVERIFY(trace.finish(CaptureTraceOutcome::failed, QStringLiteral("modelUnavailable"), t0 + 3s));
        QVERIFY(!trace.finish(CaptureTraceOutcome::completed, std::nullopt, t0 + 4s));
        QVERIFY(!trace.mark(M::historySaved, t0 + 5s));
        QCOMPARE(trace.outcome(), std::optional(CaptureTraceOutcome::failed));
        QCOMPARE(trace.errorKind(), std::optional(QStringLiteral("modelUnavailable")));
        QCOMPARE(trace.offset(M::finished), std::optional(3.0));
        // The finished milestone is skipped. The order of calls does not decide either:
        // firstAudioBuffer was marked after stopRequested, but its offset of 0.1 s is smaller than
        // 2.5 s.
        QCOMPARE(trace.lastReachedMilestone(), std::optional(M::stopRequested));
    }

    void stepsAndSummariesComeInTheirOrder()
    {
        // The steps do not form one chain. Index 11 ends at listening, index 12 goes back to
        // audioEngineStarted for the speech branch, and index 16 starts again from stopRequested.
        // The loop below makes sure that the two branches are not joined by a step that measures
        // nothing real.
        const auto& steps = CaptureTraceSegment::steps();
        QCOMPARE(steps.size(), 22);
        QCOMPARE(steps.first(), (CaptureTraceSegment{QStringLiteral("hotkeyPressed>hotkeyHandled"), M::hotkeyPressed,
                                                     M::hotkeyHandled}));
        QCOMPARE(steps.at(11).to, M::listening);
        QCOMPARE(steps.at(12), (CaptureTraceSegment{QStringLiteral("audioEngineStarted>speechAssetsReserved"),
                                                    M::audioEngineStarted, M::speechAssetsReserved}));
        QCOMPARE(steps.at(16).from, M::stopRequested);
        QCOMPARE(steps.last().name, QStringLiteral("historySaved>finished"));
        for (const auto& step : steps)
            QVERIFY(!(step.from == M::listening && step.to == M::speechAssetsReserved));
        // Compares addresses: each call has to return the same list, so references and iterators
        // taken from separate calls belong together.
        QCOMPARE(&steps, &CaptureTraceSegment::steps());

        QStringList names;
        for (const auto& segment : CaptureTraceSegment::summaries())
            names << segment.name;
        QCOMPARE(names, (QStringList{u"readyToSpeak"_qs, u"hotkeyDispatch"_qs, u"appPreparation"_qs,
                                     u"speechStartup"_qs, u"analyzerStartup"_qs, u"firstAudio"_qs, u"firstPartial"_qs,
                                     u"recording"_qs, u"transcription"_qs, u"processing"_qs, u"delivery"_qs,
                                     u"stopToDelivered"_qs}));
        // The two segments end at different milestones, so stopToDelivered does not include the
        // time between commit and the end of delivery.
        QCOMPARE(CaptureTraceSegment::delivery().to, M::deliveryFinished);
        QCOMPARE(CaptureTraceSegment::stopToDelivered().to, M::deliveryCommitted);
        QCOMPARE(CaptureMilestones::allCases().size(), std::size_t(26));
        QCOMPARE(json::caseName(CaptureMilestones::allCases()[25]), u"finished"_qs);
    }

    void theRecorderGuardsTheCurrentCapture()
    {
        CaptureTraceRecorder recorder;
        // With no current trace, finish returns an empty optional.
        QVERIFY(!recorder.finish(CaptureTraceOutcome::completed, std::nullopt, t0));
        const QUuid first = QUuid::createUuid();
        QVERIFY(!recorder.begin(makeTrace(first)));
        // A mark with another capture's id is refused, so a late callback from an earlier capture
        // cannot alter the current one.
        QVERIFY(!recorder.mark(M::listening, QUuid::createUuid(), t0 + 1s));
        QVERIFY(recorder.mark(M::listening, first, t0 + 1s));
        // This setter's result is not checked here, so the mismatch is observed through the
        // current trace, whose route stays empty until the matching id is used.
        recorder.setProcessingRoute(HistoryProcessingRoute::local, QUuid::createUuid());
        QVERIFY(!recorder.current()->processingRoute());
        recorder.setProcessingRoute(HistoryProcessingRoute::local, first);

        // Beginning over an unfinished trace hands it back.
        const QUuid second = QUuid::createUuid();
        const auto replaced = recorder.begin(makeTrace(second));
        QVERIFY(replaced);
        QCOMPARE(replaced->id(), first);
        QCOMPARE(replaced->processingRoute(), std::optional(HistoryProcessingRoute::local));

        // finish hands the closed trace to the caller and empties the recorder. A further mark
        // fails even with the right id.
        const auto finished = recorder.finish(CaptureTraceOutcome::cancelled, std::nullopt, t0 + 2s);
        QVERIFY(finished);
        QCOMPARE(finished->id(), second);
        QVERIFY(finished->isFinished());
        QVERIFY(!recorder.current());
        QVERIFY(!recorder.mark(M::historySaved, second, t0 + 3s));

        // A finished trace put back with begin is not replaced-and-returned, nor finished again.
        CaptureTrace done = makeTrace();
        done.finish(CaptureTraceOutcome::completed, std::nullopt, t0 + 1s);
        recorder.begin(done);
        QVERIFY(!recorder.begin(done));
        QVERIFY(!recorder.finish(CaptureTraceOutcome::failed, std::nullopt, t0 + 2s));
    }

    // Known error types give a short case name without their message, so the text "x" does not
    // reach the label. Other types fall back to their readable C++ type name, including the
    // namespace, which ties the last expectation to the demangler's spelling of an unnamed
    // namespace.
    void errorKindsLabelTheError()
    {
        QCOMPARE(CaptureTrace::errorKindOf(std::make_exception_ptr(CancellationError())), u"cancelled"_qs);
        QCOMPARE(CaptureTrace::errorKindOf(std::make_exception_ptr(SovriError::modelUnavailable(u"x"_qs))),
                 u"modelUnavailable"_qs);
        QCOMPARE(CaptureTrace::errorKindOf(std::make_exception_ptr(SovriError::secureField())), u"secureField"_qs);
        QCOMPARE(CaptureTrace::errorKindOf(std::make_exception_ptr(std::out_of_range("x"))), u"std::out_of_range"_qs);
        QCOMPARE(CaptureTrace::errorKindOf(std::make_exception_ptr(PlainFailure())),
                 u"(anonymous namespace)::PlainFailure"_qs);
    }

    void phaseTimingsFromATrace()
    {
        CaptureTrace trace = makeTrace();
        // An unfinished trace is accepted. Phases without both milestones count as 0, while the
        // milestones already reached are still copied.
        HistoryPhaseTimings bare = HistoryPhaseTimings::fromTrace(trace, CaptureTraceOutcome::completed);
        QCOMPARE(bare.total(), 0.0);
        QCOMPARE(bare.milestones.size(), 2);
        QCOMPARE(bare.milestones.value(M::hotkeyPressed), 0.0);

        trace.mark(M::listening, t0 + 1s);
        trace.mark(M::transcriptionFinished, t0 + 4s);  // stopRequested never marked
        trace.mark(M::processingFinished, t0 + 4500ms);
        trace.mark(M::deliveryFinished, t0 + 4750ms);
        trace.finish(CaptureTraceOutcome::completed, std::nullopt, t0 + 5s);
        // The outcome comes from the argument, not from the trace, which was closed as completed.
        // Processing is 4.5 - 4 = 0.5 and delivery 4.75 - 4.5 = 0.25; recording and transcription
        // are 0 because both need stopRequested. The total of 0.75 is thus the sum of the phases,
        // not the 5 s the trace lasted.
        const auto timings = HistoryPhaseTimings::fromTrace(trace, CaptureTraceOutcome::deliveryFailed);
        QCOMPARE(timings.recording, 0.0);
        QCOMPARE(timings.transcription, 0.0);
        QCOMPARE(timings.processing, 0.5);
        QCOMPARE(timings.delivery, 0.25);
        QCOMPARE(timings.total(), 0.75);
        QCOMPARE(timings.outcome, std::optional(CaptureTraceOutcome::deliveryFailed));
        QCOMPARE(timings.milestones.value(M::finished), 5.0);
        // A segment with a missing end is absent, not 0.
        QVERIFY(!timings.duration(CaptureTraceSegment::recording()));
        QCOMPARE(timings.duration(CaptureTraceSegment::readyToSpeak()), std::optional(1.0));
    }

    void timeIntervalKeepsTheFractionOfLongSpans()
    {
        // Fractions survive on both sides of zero. Converting to whole seconds first would give 1,
        // 0 and -1 here.
        QCOMPARE(timeInterval(1500ms), 1.5);
        QCOMPARE(timeInterval(-250ms), -0.25);
        QCOMPARE(timeInterval(-1500ms), -1.5);
    }
};

QTEST_GUILESS_MAIN(CaptureTraceTest)
#include "tst_capturetrace.moc"
