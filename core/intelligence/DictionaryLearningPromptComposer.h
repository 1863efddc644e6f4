#pragma once

#include "core/intelligence/ComposedPrompts.h"
#include "core/model/intelligence/DictionaryLearningRequest.h"

#include <QString>

namespace sovri {

// Writes what a model receives to classify a correction the user made after a dictation: the fixed
// system prompt and a compact JSON payload of the edit (sorted keys). The request is clipped when
// built; nothing is clipped here. Serves the local and the remote model alike.
class DictionaryLearningPromptComposer {
public:
    // The output-token limit of a classification.
    static constexpr int maximumOutputTokens = 384;

    DictionaryLearningPromptComposer() = default;

    static const QString& systemPrompt();

    ComposedPrompts prompts(const DictionaryLearningRequest& request) const;
};

}  // namespace sovri
