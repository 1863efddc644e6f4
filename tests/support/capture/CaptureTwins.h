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
// Their bodies are in CaptureTwins.cpp, compiled once.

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

    ScriptedDeliverer();
    ~ScriptedDeliverer() override;

    using TextDelivering::deliver;
    QList<Answer> answers;  // then `delivered` at once
    QStringList texts;
    QList<bool> replacingSelections;
    QList<TextDeliveryTargetPolicy> policies;
    QList<CapturedContext> targets;
    int commits = 0;

    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool replacingSelection,
                                             TextDeliveryTargetPolicy targetPolicy,
                                             std::function<void()> onCommit) override;
};

// The model call, answered from its script (held at a gate, answered or failed). Like the
// runtimes it ends with CancellationError when the caller's token was cancelled meanwhile.
class ScriptedIntelligence final : public IntelligenceProcessing {
public:
    ScriptedIntelligence();
    ~ScriptedIntelligence() override;

    Script<IntelligenceResult> processScript;
    Script<LocalModelStatus> statusScript;
    QList<IntelligenceRequest> requests;
    QList<CancellationToken> tokens;
    int statusCalls = 0;

    QCoro::Task<> prepare(QString, CancellationToken) override;
    QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken token) override;
    Script<DictionaryLearningDecision> classifyScript;
    QList<DictionaryLearningRequest> learningRequests;
    QCoro::Task<DictionaryLearningDecision> classifyCorrection(DictionaryLearningRequest request,
                                                              CancellationToken) override;
    QCoro::Task<LocalModelStatus> modelStatus() override;
};

// The capture controller's side of the completion: a real trace recorder, the end of a capture
// written the way the controller writes it, and a log of what the completion asked for.
class RecordingCompletionHost final : public CaptureCompletionHost {
public:
    explicit RecordingCompletionHost(AppSession& session);
    ~RecordingCompletionHost() override;

    CaptureTraceRecorder recorder;
    QStringList calls;  // "mark(processingFinished)", "finish(completed)", "endCapture(idle)", …
    QList<SessionTask> polls;
    QList<std::pair<QString, TextDeliveryReceipt>> observed;

    const CaptureTraceRecorder& traceRecorder() const override;
    void setProcessingRoute(HistoryProcessingRoute route, const QUuid& generation) override;
    void markCaptureMilestone(CaptureMilestone milestone, std::optional<QUuid> captureID, MonotonicInstant at) override;
    void finishCaptureTrace(CaptureTraceOutcome outcome, std::exception_ptr, std::optional<QUuid> captureID) override;
    void endCapture(CapturePhase phase, std::optional<QString> message) override;
    SessionTask startModelStatusPoll() override;
    void observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt) override;
    // The capture whose delivery a lock withheld.
    std::optional<QUuid> withheld;
    bool isDeliveryWithheld(const QUuid& generation) const override { return withheld == generation; }

    QList<CaptureTrace> finishedTraces;

private:
    AppSession& m_session;
};

}  // namespace sovri
