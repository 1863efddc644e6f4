#pragma once

#include "core/model/Json.h"
#include "core/model/ai/AIUsageFeature.h"
#include "core/model/ai/IntelligenceMode.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/capture/CapturedContext.h"
#include "core/model/dictionary/DictionaryEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace sovri {

enum class IntelligenceTask {
    polish,     // clean up and rewrite the transcript in its own language
    translate,  // translate it into the target language
};

// One AI rewrite of a transcript. Build it with designated initialisers; everything is kept as
// given (no combination is checked here: that is the pipeline's concern). A `usageFeature` left out
// follows the task: translate for a translation, dictate otherwise.
struct IntelligenceRequest {
    IntelligenceTask task = IntelligenceTask::polish;
    IntelligenceMode mode = IntelligenceMode::raw;
    std::optional<RemoteProviderConfiguration> remoteProvider{};
    QString transcript{};
    std::optional<QString> selectedText{};
    std::optional<QString> targetLanguage{};  // locale identifier, for translate
    CapturedContext context{};
    QList<DictionaryEntry> dictionary{};  // in the caller's order
    std::optional<QString> toneInstruction{};
    AIUsageFeature usageFeature = task == IntelligenceTask::translate ? AIUsageFeature::translate
                                                                      : AIUsageFeature::dictate;

    friend bool operator==(const IntelligenceRequest&, const IntelligenceRequest&) = default;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::IntelligenceTask, {sovri::IntelligenceTask::polish, "polish"},
                {sovri::IntelligenceTask::translate, "translate"})
