/*
 * Stands in for text delivery, the language model and the completion's host, so that a test can
 * steer a capture and then read what happened. The deliverer and the intelligence record their
 * arguments before they answer from a queue or script, which makes a call visible even while it is
 * held. The host passes trace calls to a real recorder and writes the end of a capture into the
 * session it refers to, logging as it goes.
 */
#include "tests/support/capture/CaptureTwins.h"

namespace sovri {

ScriptedDeliverer::ScriptedDeliverer() = default;
ScriptedDeliverer::~ScriptedDeliverer() = default;

QCoro::Task<TextDeliveryReceipt> ScriptedDeliverer::deliver(QString text, CapturedContext to, bool replacingSelection,
                                                            TextDeliveryTargetPolicy targetPolicy,
                                                            std::function<void()> onCommit)
{
    texts.append(text);
    replacingSelections.append(replacingSelection);
    policies.append(targetPolicy);
    targets.append(to);
    // Taken as the call starts, so overlapping calls get successive answers. With one queued
    // failure, the first call fails and the second delivers.
    const Answer answer = answers.isEmpty() ? Answer{} : answers.takeFirst();
    if (answer.beforeCommit) {
        answer.beforeCommit->arrive();
        co_await answer.beforeCommit->wait();
    }
    // A failure here leaves commits unchanged and onCommit uncalled.
    if (answer.outcome == Outcome::failsBeforeCommit)
        std::rethrow_exception(answer.error);
    // Counted before the callback, so onCommit already sees this delivery in the total.
    ++commits;
    onCommit();
    if (answer.afterCommit) {
        answer.afterCommit->arrive();
        co_await answer.afterCommit->wait();
    }
    // The caller gets an exception and no receipt, although the commit was counted and reported.
    if (answer.outcome == Outcome::failsAfterCommit)
        std::rethrow_exception(answer.error);
    TextDeliveryReceipt receipt{.id = QUuid::createUuid(), .committedAt = QDateTime(), .context = to};
    co_return receipt;
}

ScriptedIntelligence::ScriptedIntelligence() = default;
ScriptedIntelligence::~ScriptedIntelligence() = default;

QCoro::Task<> ScriptedIntelligence::prepare(QString, CancellationToken)
{
    co_return;
}

QCoro::Task<IntelligenceResult> ScriptedIntelligence::process(IntelligenceRequest request, CancellationToken token)
{
    requests.append(request);
    tokens.append(token);
    QCoro::Task<IntelligenceResult> answering = processScript.answer();
    IntelligenceResult result = co_await std::move(answering);
    // A cancel during the wait wins over a scripted result, but a scripted error has already left
    // at the co_await above.
    token.throwIfCancelled();
    co_return result;
}

QCoro::Task<DictionaryLearningDecision> ScriptedIntelligence::classifyCorrection(DictionaryLearningRequest request,
                                                                                 CancellationToken)
{
    learningRequests.append(std::move(request));
    // Hands on the script's own task; the token is ignored, so cancelling it does not change the
    // answer.
    return classifyScript.answer();
}

QCoro::Task<LocalModelStatus> ScriptedIntelligence::modelStatus()
{
    ++statusCalls;
    return statusScript.answer();
}

RecordingCompletionHost::RecordingCompletionHost(AppSession& session) : m_session(session) {}
RecordingCompletionHost::~RecordingCompletionHost() = default;

const CaptureTraceRecorder& RecordingCompletionHost::traceRecorder() const
{
    return recorder;
}

void RecordingCompletionHost::setProcessingRoute(HistoryProcessingRoute route, const QUuid& generation)
{
    recorder.setProcessingRoute(route, generation);
}

void RecordingCompletionHost::markCaptureMilestone(CaptureMilestone milestone, std::optional<QUuid> captureID,
                                                   MonotonicInstant at)
{
    // Only marks the recorder accepts are logged; a missing id or a refused mark leaves no entry.
    if (captureID && recorder.mark(milestone, *captureID, at))
        calls.append(QStringLiteral("mark(%1)").arg(json::caseName(milestone)));
}

void RecordingCompletionHost::finishCaptureTrace(CaptureTraceOutcome outcome, std::exception_ptr,
                                                 std::optional<QUuid> captureID)
{
    // An id must match the open trace: once B is open, a late finish for A does nothing. Without
    // an id, whichever trace is open is finished.
    if (captureID && (!recorder.current() || recorder.current()->id() != *captureID))
        return;
    // The exception is not passed on to the recorder, so the finished trace shows the outcome
    // alone. When there is nothing to finish, neither list grows.
    if (std::optional<CaptureTrace> finished = recorder.finish(outcome, std::nullopt, m_session.clock().monotonicNow())) {
        calls.append(QStringLiteral("finish(%1)").arg(json::caseName(outcome)));
        finishedTraces.append(*finished);
    }
}

void RecordingCompletionHost::endCapture(CapturePhase phase, std::optional<QString> message)
{
    calls.append(QStringLiteral("endCapture(%1)").arg(json::caseName(phase)));
    m_session.setActiveSession(std::nullopt);
    m_session.setCommittedTextDeliverySessionID(std::nullopt);
    m_session.setCaptureError(message);
    m_session.setStartingCapture(false);
    m_session.setWaitingForSpeechResources(false);
    m_session.setHandsFreeCapture(false);
    m_session.setQuickDictateCapture(false);
    m_session.setQuickDictateDetectedSpeech(false);
    m_session.setPhase(phase);
    // The message serves both as the capture error and as the transcript text; without one, the
    // error is cleared and the text is empty.
    m_session.setPartialTranscript(message.value_or(QString()));
    m_session.setPartialTranscriptIsStable(false);
    m_session.setAudioLevel(0);
    m_session.setCaptureElapsed(0);
    // Comes last, so that the HUD is updated from the fully reset state.
    m_session.updateHUD();
}

SessionTask RecordingCompletionHost::startModelStatusPoll()
{
    // No polling runs behind this task; the copy in polls lets the test look at it later.
    SessionTask poll = SessionTask::make();
    polls.append(poll);
    return poll;
}

void RecordingCompletionHost::observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt)
{
    observed.append({text, receipt});
}

}  // namespace sovri
