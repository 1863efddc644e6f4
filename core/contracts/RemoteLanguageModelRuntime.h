#pragma once

#include "core/async/CancellationToken.h"
#include "core/model/ai/RemoteConnectionTestOutcome.h"
#include "core/model/ai/RemoteGeneration.h"
#include "core/model/ai/RemoteProviderConfiguration.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace sovri {

// A remote provider as the pipeline service uses it. A cancellation, by the token or inside the
// runtime, ends an operation with CancellationError: callers need not know the client's errors.
class RemoteLanguageModelRuntime {
public:
    virtual ~RemoteLanguageModelRuntime() = default;

    virtual QCoro::Task<RemoteGeneration> generate(RemoteProviderConfiguration configuration, QString systemPrompt,
                                                   QString userPrompt, int maxTokens, CancellationToken token) = 0;
    virtual QCoro::Task<RemoteConnectionTestOutcome> testConnection(RemoteProviderConfiguration configuration,
                                                                    CancellationToken token) = 0;
};

}  // namespace sovri
