#pragma once

#include "core/model/ai/AITokenUsage.h"

#include <QString>

#include <optional>

namespace sovri {

// The answer of one remote generation.
struct RemoteGeneration {
    QString text{};
    QString modelIdentifier{};            // the model that answered
    std::optional<AITokenUsage> tokens{};  // when the service reported them
    // The service stopped at the output-token limit: the text is cut short.
    bool truncated = false;

    friend bool operator==(const RemoteGeneration&, const RemoteGeneration&) = default;
};

}  // namespace sovri
