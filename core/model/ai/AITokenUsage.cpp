/*
 * Normalises token counts made in code, and hashes and stores them; decoded counts skip the
 * normalising and so may break its limits.
 */
#include "core/model/ai/AITokenUsage.h"

#include "core/model/Hashing.h"

#include <algorithm>

namespace sovri {

// The cached count is capped by the member inputTokens, not the raw parameter, which works because
// that member is declared first. Input 100 with cached 150 keeps 100 cached; input -5 with cached
// 3 gives 0 for both.
AITokenUsage::AITokenUsage(qint64 inputTokens, qint64 outputTokens, qint64 cachedInputTokens)
    : inputTokens(std::max<qint64>(inputTokens, 0)),
      outputTokens(std::max<qint64>(outputTokens, 0)),
      cachedInputTokens(std::min(std::max<qint64>(cachedInputTokens, 0), this->inputTokens))
{
}

size_t qHash(const AITokenUsage& value, size_t seed)
{
    return hashing::all(seed, value.inputTokens, value.outputTokens, value.cachedInputTokens);
}

namespace json {

template<> QJsonValue encode(const AITokenUsage& value)
{
    return ObjectWriter()
        .set(QStringLiteral("inputTokens"), value.inputTokens)
        .set(QStringLiteral("outputTokens"), value.outputTokens)
        .set(QStringLiteral("cachedInputTokens"), value.cachedInputTokens);
}

template<> AITokenUsage decode<AITokenUsage>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    AITokenUsage usage;
    usage.inputTokens = reader.required<qint64>(QStringLiteral("inputTokens"));
    usage.outputTokens = reader.required<qint64>(QStringLiteral("outputTokens"));
    usage.cachedInputTokens = reader.required<qint64>(QStringLiteral("cachedInputTokens"));
    return usage;
}

}  // namespace json
}  // namespace sovri
