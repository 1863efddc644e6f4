#pragma once

#include "core/async/CancellationToken.h"
#include "core/model/ai/RemoteConnectionTestOutcome.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/device/LocalModelStatus.h"
#include "core/model/intelligence/DictionaryLearningDecision.h"
#include "core/model/intelligence/DictionaryLearningRequest.h"
#include "core/model/intelligence/IntelligenceRequest.h"
#include "core/model/intelligence/IntelligenceResult.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace sovri {

// The intelligence pipeline as the session sees it (held as `intelligence`). Failures are
// SovriErrors as a rule; a cancelled token ends an operation with CancellationError.
class IntelligenceProcessing {
public:
    virtual ~IntelligenceProcessing() = default;

    // Downloads the local model when missing, then loads it.
    virtual QCoro::Task<> prepare(QString modelIdentifier, CancellationToken token) = 0;
    // Pauses a running download or load; by default does nothing. Never fails.
    virtual QCoro::Task<> pauseLocalModelPreparation();
    // Discards a partial download; by default does nothing.
    virtual QCoro::Task<> discardLocalModelDownload();
    virtual QCoro::Task<IntelligenceResult> process(IntelligenceRequest request, CancellationToken token) = 0;
    // By default fails with modelUnavailable: this service learns nothing.
    virtual QCoro::Task<DictionaryLearningDecision> classifyCorrection(DictionaryLearningRequest request,
                                                                      CancellationToken token);
    // Never fails.
    virtual QCoro::Task<LocalModelStatus> modelStatus() = 0;
    // By default fails with remoteUnavailable: this service has no remote runtime.
    virtual QCoro::Task<RemoteConnectionTestOutcome> testRemoteConnection(RemoteProviderConfiguration configuration,
                                                                          CancellationToken token);
};

}  // namespace sovri
