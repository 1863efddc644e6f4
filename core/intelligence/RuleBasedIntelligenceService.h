#pragma once

#include "core/async/SerialExecutor.h"
#include "core/contracts/IntelligenceProcessing.h"
#include "core/intelligence/TextPipeline.h"

namespace sovri {

// The intelligence service of the in-memory dependency sets: no language model at all. A rewrite
// is the deterministic cleanup with the personal dictionary; a permanently ready pseudo-model is
// reported; translation is refused, and learning and connection tests fall to the contract's
// refusals.
class RuleBasedIntelligenceService final : public IntelligenceProcessing {
public:
    RuleBasedIntelligenceService();

    // Names the pseudo-model; state, progress and message stay.
    QCoro::Task<> prepare(QString modelIdentifier, CancellationToken token) override;
    // Quick and synchronous: nothing to cancel.
    QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken token) override;
    QCoro::Task<LocalModelStatus> modelStatus() override;

private:
    TextPipeline m_pipeline;
    // Touched only inside jobs of the executor.
    LocalModelStatus m_status;
    SerialExecutor m_executor{QStringLiteral("rule-based-intelligence")};
};

}  // namespace sovri
