#pragma once

#include "core/model/ai/RemoteConnectionTestOutcome.h"
#include "core/model/ai/RemoteGeneration.h"
#include "core/model/ai/RemoteProviderConfiguration.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace sovri {

// A remote provider as the pipeline service uses it.
class RemoteLanguageModelRuntime {
public:
    virtual ~RemoteLanguageModelRuntime() = default;

    virtual QCoro::Task<RemoteGeneration> generate(RemoteProviderConfiguration configuration, QString systemPrompt,
                                                   QString userPrompt, int maxTokens) = 0;
    virtual QCoro::Task<RemoteConnectionTestOutcome> testConnection(RemoteProviderConfiguration configuration) = 0;
};

}  // namespace sovri
