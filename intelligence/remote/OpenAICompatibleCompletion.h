#pragma once

#include "core/model/ai/AITokenUsage.h"

#include <QString>

#include <optional>

namespace sovri {

// The decoded answer of one chat-completions request.
struct OpenAICompatibleCompletion {
    QString text;  // trimmed, never empty
    QString modelIdentifier;
    std::optional<AITokenUsage> tokens;
    // The service stopped at the output-token limit ("finish_reason" "length"): the text is cut.
    bool truncated = false;

    friend bool operator==(const OpenAICompatibleCompletion&, const OpenAICompatibleCompletion&) = default;
};

}  // namespace sovri
