#pragma once

#include "core/async/CancellationToken.h"
#include "core/model/ai/LocalGeneration.h"
#include "core/model/device/LocalModelStatus.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace sovri {

// The on-device model as the pipeline service uses it. A cancelled token ends an operation with
// CancellationError, whatever stopped inside.
class LocalLanguageModelRuntime {
public:
    virtual ~LocalLanguageModelRuntime() = default;

    // Downloads the model when missing, then loads it.
    virtual QCoro::Task<> load(QString modelIdentifier, CancellationToken token) = 0;
    // By default does nothing. Never fails.
    virtual QCoro::Task<> pauseLoad();
    // By default does nothing.
    virtual QCoro::Task<> discardDownload();
    // The answer with the reason it ended: one cut at `maxTokens` says so.
    virtual QCoro::Task<LocalGeneration> generate(QString systemPrompt, QString userPrompt, int maxTokens,
                                                  CancellationToken token) = 0;
    // Never fails.
    virtual QCoro::Task<LocalModelStatus> status() = 0;
};

}  // namespace sovri
