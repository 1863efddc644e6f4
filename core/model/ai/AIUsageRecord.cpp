/*
 * Builds, hashes and stores the record of one language-model call. The constructor adjusts only
 * the latency; the token counts arrive already formed as an AITokenUsage or not at all. Encoder
 * and decoder use the same eight keys and hand the nested values to their own JSON forms, so a
 * renamed key must change on both sides or existing records no longer match.
 */
#include "core/model/ai/AIUsageRecord.h"

#include "core/model/Hashing.h"

#include <algorithm>

namespace sovri {

// A latency of -20 is stored as 0; a failed call is built the same way, with succeeded false.
AIUsageRecord::AIUsageRecord(QUuid id, QDateTime date, AIUsageFeature feature, RemoteProviderKind provider,
                             QString modelIdentifier, std::optional<AITokenUsage> tokens,
                             qint64 latencyMilliseconds, bool succeeded)
    : id(id),
      date(std::move(date)),
      feature(feature),
      provider(provider),
      modelIdentifier(std::move(modelIdentifier)),
      tokens(tokens),
      latencyMilliseconds(std::max<qint64>(latencyMilliseconds, 0)),
      succeeded(succeeded)
{
}

size_t qHash(const AIUsageRecord& value, size_t seed)
{
    return hashing::all(seed, value.id, value.date, value.feature, value.provider, value.modelIdentifier,
                        value.tokens, value.latencyMilliseconds, value.succeeded);
}

namespace json {

template<> QJsonValue encode(const AIUsageRecord& value)
{
    return ObjectWriter()
        .set(QStringLiteral("id"), value.id)
        .set(QStringLiteral("date"), value.date)
        .set(QStringLiteral("feature"), value.feature)
        .set(QStringLiteral("provider"), value.provider)
        .set(QStringLiteral("modelIdentifier"), value.modelIdentifier)
        .setOptional(QStringLiteral("tokens"), value.tokens)
        .set(QStringLiteral("latencyMilliseconds"), value.latencyMilliseconds)
        .set(QStringLiteral("succeeded"), value.succeeded);
}

template<> AIUsageRecord decode<AIUsageRecord>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // Filled by assignment so that a stored latency does not go through the constructor's clamp.
    AIUsageRecord record;
    record.id = reader.required<QUuid>(QStringLiteral("id"));
    record.date = reader.required<QDateTime>(QStringLiteral("date"));
    record.feature = reader.required<AIUsageFeature>(QStringLiteral("feature"));
    record.provider = reader.required<RemoteProviderKind>(QStringLiteral("provider"));
    record.modelIdentifier = reader.required<QString>(QStringLiteral("modelIdentifier"));
    record.tokens = reader.optional<AITokenUsage>(QStringLiteral("tokens"));
    record.latencyMilliseconds = reader.required<qint64>(QStringLiteral("latencyMilliseconds"));
    record.succeeded = reader.required<bool>(QStringLiteral("succeeded"));
    return record;
}

}  // namespace json
}  // namespace sovri
