#pragma once

#include "core/async/SerialExecutor.h"
#include "core/contracts/AIUsageRepository.h"
#include "core/contracts/IntelligenceProcessing.h"
#include "core/contracts/LocalLanguageModelRuntime.h"
#include "core/contracts/RemoteLanguageModelRuntime.h"
#include "core/intelligence/CloudPromptComposer.h"
#include "core/intelligence/DictionaryLearningPromptComposer.h"
#include "core/intelligence/PromptComposer.h"
#include "core/intelligence/TextPipeline.h"
#include "core/model/ai/AIUsageFeature.h"

#include <QDateTime>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace sovri {

// The live intelligence service: routes each request by its mode to the local or the remote
// runtime (or answers a raw polish itself), cleans the model's answer, and writes one usage record
// per remote call. Failures of the runtimes, the prompt encoders and the strict decoder pass
// through unchanged.
class PipelineIntelligenceService final : public IntelligenceProcessing {
public:
    static constexpr int processMaximumTokens = 768;
    static inline const QString rawModelIdentifier = QStringLiteral("raw-transcript");

    // `remoteRuntime` absent: every remote call is refused. `usageRecorder` absent: no records.
    // The pipeline is taken for the contract's shape and not used.
    PipelineIntelligenceService(std::shared_ptr<LocalLanguageModelRuntime> runtime,
                                std::shared_ptr<RemoteLanguageModelRuntime> remoteRuntime, QString modelIdentifier,
                                TextPipeline pipeline = {}, PromptComposer composer = {},
                                CloudPromptComposer cloudComposer = {},
                                DictionaryLearningPromptComposer dictionaryLearningComposer = {},
                                std::shared_ptr<AIUsageRepository> usageRecorder = {});

    QCoro::Task<> prepare(QString modelIdentifier, CancellationToken token) override;
    QCoro::Task<> pauseLocalModelPreparation() override;
    QCoro::Task<> discardLocalModelDownload() override;
    QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken token) override;
    QCoro::Task<DictionaryLearningDecision> classifyCorrection(DictionaryLearningRequest request,
                                                              CancellationToken token) override;
    QCoro::Task<LocalModelStatus> modelStatus() override;
    QCoro::Task<RemoteConnectionTestOutcome> testRemoteConnection(RemoteProviderConfiguration configuration,
                                                                  CancellationToken token) override;

    // Trims, strips a leading code fence (a "text" tag with it, any other tag stays) and one pair
    // of wrapping quotation marks. May return the empty text.
    static QString sanitizeModelOutput(const QString& text);

private:
    struct CallStart {
        QDateTime date;
        std::chrono::steady_clock::time_point instant;
    };

    QCoro::Task<QString> currentModelIdentifier();
    QCoro::Task<IntelligenceResult> processLocally(const IntelligenceRequest& request, CancellationToken token);
    QCoro::Task<IntelligenceResult> processRemotely(const IntelligenceRequest& request, CancellationToken token);
    QCoro::Task<LocalGeneration> generateLocally(QString modelIdentifier, QString systemPrompt, QString userPrompt,
                                                 int maxTokens, CancellationToken token);
    // Appends the record; a failing append is dropped.
    QCoro::Task<> record(AIUsageFeature feature, const RemoteProviderConfiguration& configuration,
                         const CallStart& start, std::optional<AITokenUsage> tokens, bool succeeded);
    // No record for a cancellation, whatever raised it, nor once `token` is cancelled.
    QCoro::Task<> recordFailure(AIUsageFeature feature, const RemoteProviderConfiguration& configuration,
                                const CallStart& start, const std::exception_ptr& error,
                                const CancellationToken& token);

    std::shared_ptr<LocalLanguageModelRuntime> m_runtime;
    std::shared_ptr<RemoteLanguageModelRuntime> m_remoteRuntime;
    PromptComposer m_composer;
    CloudPromptComposer m_cloudComposer;
    DictionaryLearningPromptComposer m_dictionaryLearningComposer;
    std::shared_ptr<AIUsageRepository> m_usageRecorder;
    // Touched only inside jobs of the executor.
    QString m_modelIdentifier;
    SerialExecutor m_executor{QStringLiteral("intelligence-pipeline")};
};

}  // namespace sovri
