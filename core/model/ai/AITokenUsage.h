#pragma once

#include "core/model/Json.h"
#include "core/model/SaturatingArithmetic.h"

namespace sovri {

// Token counts of one language-model call.
struct AITokenUsage {
    qint64 inputTokens = 0;        // prompt tokens, cached ones included
    qint64 outputTokens = 0;
    qint64 cachedInputTokens = 0;  // the part of the input served from the provider's prompt cache

    AITokenUsage() = default;
    // Raises negative counts to 0 and keeps the cached count within the input. Decoding does not go
    // through here: stored counts are taken as they stand.
    AITokenUsage(qint64 inputTokens, qint64 outputTokens, qint64 cachedInputTokens);

    // Cached tokens are part of the input and are not added twice. Saturates at the limits.
    qint64 totalTokens() const { return saturatingAdd(inputTokens, outputTokens); }

    friend bool operator==(const AITokenUsage&, const AITokenUsage&) = default;
};

size_t qHash(const AITokenUsage& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const AITokenUsage& value);
template<> AITokenUsage decode<AITokenUsage>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
