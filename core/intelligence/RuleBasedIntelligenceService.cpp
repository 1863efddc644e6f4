/*
 * Answers rewrite requests with the fixed text rules and reports a ready status that needs no
 * model. All three coroutines pack their work into a lambda and await it on the same executor,
 * which is how they share the status: one job stores the identifier, the others read it.
 */
#include "core/intelligence/RuleBasedIntelligenceService.h"

#include "core/model/SovriError.h"

#include <QCoreApplication>

namespace sovri {

RuleBasedIntelligenceService::RuleBasedIntelligenceService()
    : m_status(LocalModelState::ready, QStringLiteral("local-deterministic"), 1.0,
               QCoreApplication::translate("Localizable", "本地基础处理已就绪"), 0, 0)
{
}

QCoro::Task<> RuleBasedIntelligenceService::prepare(QString modelIdentifier, CancellationToken)
{
    auto store = [this, modelIdentifier] { m_status.modelIdentifier = modelIdentifier; };
    co_await m_executor.run(std::move(store));
}

QCoro::Task<IntelligenceResult> RuleBasedIntelligenceService::process(IntelligenceRequest request, CancellationToken)
{
    // One job: the result names the identifier current at that moment, whole.
    auto job = [this, request] {
        const QString cleaned = m_pipeline.clean(request.transcript, request.dictionary, request.context.bundleIdentifier);
        // A transcript made up of fillers, such as "um", is cleaned to nothing and ends here.
        if (cleaned.isEmpty())
            throw SovriError::emptyTranscription();
        // Tested after the emptiness check, so a translation request with nothing left to
        // translate reports the empty transcription instead.
        if (request.task == IntelligenceTask::translate)
            throw SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "翻译需要完成本地语言模型下载"));
        return IntelligenceResult{cleaned, IntelligenceDisposition::insert, std::nullopt, m_status.modelIdentifier,
                                  IntelligenceResultSource::local};
    };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<LocalModelStatus> RuleBasedIntelligenceService::modelStatus()
{
    auto read = [this] { return m_status; };
    co_return co_await m_executor.run(std::move(read));
}

}  // namespace sovri
