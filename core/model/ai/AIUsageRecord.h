#pragma once

#include "core/model/Json.h"
#include "core/model/ai/AITokenUsage.h"
#include "core/model/ai/AIUsageFeature.h"
#include "core/model/ai/RemoteProviderKind.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace sovri {

// One language-model call, as kept in ai-usage.json. Costs are never stored, only token counts.
struct AIUsageRecord {
    // How many days the usage repository keeps records.
    static constexpr int retentionDays = 90;

    QUuid id;
    QDateTime date;
    AIUsageFeature feature = AIUsageFeature::dictate;
    RemoteProviderKind provider = RemoteProviderKind::deepSeek;
    QString modelIdentifier;
    std::optional<AITokenUsage> tokens;  // absent when the call reported none
    qint64 latencyMilliseconds = 0;
    bool succeeded = false;

    AIUsageRecord() = default;
    // Raises a negative latency to 0; decoding keeps the stored number.
    AIUsageRecord(QUuid id, QDateTime date, AIUsageFeature feature, RemoteProviderKind provider,
                  QString modelIdentifier, std::optional<AITokenUsage> tokens, qint64 latencyMilliseconds,
                  bool succeeded);

    friend bool operator==(const AIUsageRecord&, const AIUsageRecord&) = default;
};

size_t qHash(const AIUsageRecord& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const AIUsageRecord& value);
template<> AIUsageRecord decode<AIUsageRecord>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
