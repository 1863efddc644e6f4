#pragma once

#include "core/model/device/LocalModelStatus.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace sovri {

// The on-device model as the pipeline service uses it.
class LocalLanguageModelRuntime {
public:
    virtual ~LocalLanguageModelRuntime() = default;

    // Downloads the model when missing, then loads it.
    virtual QCoro::Task<> load(QString modelIdentifier) = 0;
    // By default does nothing. Never fails.
    virtual QCoro::Task<> pauseLoad();
    // By default does nothing.
    virtual QCoro::Task<> discardDownload();
    virtual QCoro::Task<QString> generate(QString systemPrompt, QString userPrompt, int maxTokens) = 0;
    // Never fails.
    virtual QCoro::Task<LocalModelStatus> status() = 0;
};

}  // namespace sovri
