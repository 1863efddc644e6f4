#pragma once

#include "core/intelligence/ComposedPrompts.h"
#include "core/model/intelligence/IntelligenceRequest.h"

#include <QString>

namespace sovri {

// Writes the plain-text prompts of the on-device model: a fixed English system prompt and a user
// prompt with the target language, a context block and the text to rewrite. Stateless.
class PromptComposer {
public:
    static constexpr qsizetype maximumGlossaryEntries = 100;
    static constexpr qsizetype maximumNearbyTextCharacters = 2000;

    PromptComposer() = default;

    // Ends the user prompt's frame and context: the dictated text follows it. What comes before
    // it stays the same for the dictations of one mode into one window.
    static QString dictationHeading() { return QStringLiteral("\n\nDictation:\n"); }

    // `cleanedTranscript` is inserted as it stands, without trimming or escaping.
    ComposedPrompts prompts(const IntelligenceRequest& request, const QString& cleanedTranscript) const;
};

}  // namespace sovri
