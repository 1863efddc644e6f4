#pragma once

#include "tests/support/session/Script.h"

#include "app/capture/CaptureCompletion.h"
#include "app/session/AppSession.h"
#include "core/async/CancellationError.h"
#include "core/contracts/Contracts.h"
#include "core/model/SovriError.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace sovri {

// Scripted twins of the capture flow's services; each call takes the next answer of its script.

// A deliverer that commits and succeeds, fails before its commit, or fails after it; each stage
// can be held at a gate.
class ScriptedDeliverer final : public TextDelivering {
public:
    enum class Outcome { delivered, failsBeforeCommit, failsAfterCommit };
    struct Answer {
        Outcome outcome = Outcome::delivered;
        std::exception_ptr error = std::make_exception_ptr(SovriError::insertionFailed(QStringLiteral("目标拒绝")));
        std::shared_ptr<Gate> beforeCommit{};  // held before the paste commits
        std::shared_ptr<Gate> afterCommit{};   // held between the commit and the return
    };

    using TextDelivering::deliver;
    QList<Answer> answers;  // then `delivered` at once
    QStringList texts;
    QList<bool> replacingSelections;
    QList<TextDeliveryTargetPolicy> policies;
    QList<CapturedContext> targets;
    int commits = 0;

    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool replacingSelection,
                                             TextDeliveryTargetPolicy targetPolicy,
                                             std::function<void()> onCommit) override
    {
        texts.append(text);
        replacingSelections.append(replacingSelection);
        policies.append(targetPolicy);
        targets.append(to);
        const Answer answer = answers.isEmpty() ? Answer{} : answers.takeFirst();
        if (answer.beforeCommit) {
            answer.beforeCommit->arrive();
            co_await answer.beforeCommit->wait();
        }
        if (answer.outcome == Outcome::failsBeforeCommit)
            std::rethrow_exception(answer.error);
        ++commits;
        onCommit();
        if (answer.afterCommit) {
            answer.afterCommit->arrive();
            co_await answer.afterCommit->wait();
        }
        if (answer.outcome == Outcome::failsAfterCommit)
            std::rethrow_exception(answer.error);
        TextDeliveryReceipt receipt{.id = QUuid::createUuid(), .committedAt = QDateTime(), .context = to};
        co_return receipt;
    }
};

// The model call, answered from its script (held at a gate, answered or failed). Like the
// runtimes it ends with CancellationError when the caller's token was cancelled meanwhile.
class ScriptedIntelligence final : public IntelligenceProcessing {
public:
    Script<IntelligenceResult> processScript;
    Script<LocalModelStatus> statusScript;
    QList<IntelligenceRequest> requests;
    QList<CancellationToken> tokens;
    int statusCalls = 0;

    QCoro::Task<> prepare(QString, CancellationToken) override { co_return; }
    QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken token) override
    {
        requests.append(request);
        tokens.append(token);
        QCoro::Task<IntelligenceResult> answering = processScript.answer();
        IntelligenceResult result = co_await std::move(answering);
        token.throwIfCancelled();
        co_return result;
    }
    Script<DictionaryLearningDecision> classifyScript;
    QList<DictionaryLearningRequest> learningRequests;
    QCoro::Task<DictionaryLearningDecision> classifyCorrection(DictionaryLearningRequest request,
                                                              CancellationToken) override
    {
        learningRequests.append(std::move(request));
        return classifyScript.answer();
    }
    QCoro::Task<LocalModelStatus> modelStatus() override
    {
        ++statusCalls;
        return statusScript.answer();
    }
};

// The capture controller's side of the completion: a real trace recorder, the end of a capture
// written the way the controller writes it, and a log of what the completion asked for.
class RecordingCompletionHost final : public CaptureCompletionHost {
public:
    explicit RecordingCompletionHost(AppSession& session) : m_session(session) {}

    CaptureTraceRecorder recorder;
    QStringList calls;  // "mark(processingFinished)", "finish(completed)", "endCapture(idle)", …
    QList<SessionTask> polls;
    QList<std::pair<QString, TextDeliveryReceipt>> observed;

    const CaptureTraceRecorder& traceRecorder() const override { return recorder; }
    void setProcessingRoute(HistoryProcessingRoute route, const QUuid& generation) override
    {
        recorder.setProcessingRoute(route, generation);
    }
    void markCaptureMilestone(CaptureMilestone milestone, std::optional<QUuid> captureID, MonotonicInstant at) override
    {
        if (captureID && recorder.mark(milestone, *captureID, at))
            calls.append(QStringLiteral("mark(%1)").arg(json::caseName(milestone)));
    }
    void finishCaptureTrace(CaptureTraceOutcome outcome, std::exception_ptr, std::optional<QUuid> captureID) override
    {
        if (captureID && (!recorder.current() || recorder.current()->id() != *captureID))
            return;
        if (std::optional<CaptureTrace> finished = recorder.finish(outcome, std::nullopt, m_session.clock().monotonicNow())) {
            calls.append(QStringLiteral("finish(%1)").arg(json::caseName(outcome)));
            finishedTraces.append(*finished);
        }
    }
    void endCapture(CapturePhase phase, std::optional<QString> message) override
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
        m_session.setPartialTranscript(message.value_or(QString()));
        m_session.setPartialTranscriptIsStable(false);
        m_session.setAudioLevel(0);
        m_session.setCaptureElapsed(0);
        m_session.updateHUD();
    }
    SessionTask startModelStatusPoll() override
    {
        SessionTask poll = SessionTask::make();
        polls.append(poll);
        return poll;
    }
    void observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt) override
    {
        observed.append({text, receipt});
    }
    // The capture whose delivery a lock withheld.
    std::optional<QUuid> withheld;
    bool isDeliveryWithheld(const QUuid& generation) const override { return withheld == generation; }

    QList<CaptureTrace> finishedTraces;

private:
    AppSession& m_session;
};

}  // namespace sovri
