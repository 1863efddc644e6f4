#pragma once

#include "core/model/Json.h"

#include <QString>

#include <optional>

namespace sovri {

enum class AIUsageCurrency { cny, usd };

// "¥" or "$".
QString symbol(AIUsageCurrency currency);

// The user's price of one language model, per million tokens; kept in the preferences.
struct AIModelPrice {
    QString modelIdentifier;
    AIUsageCurrency currency = AIUsageCurrency::cny;
    double inputPerMillion = 0;
    double cachedInputPerMillion = 0;
    double outputPerMillion = 0;
    std::optional<double> offPeakFactor;  // absent: the same price at all times

    AIModelPrice() = default;
    // A negative or NaN price becomes 0; the identifier and the factor are stored as given. Decoding
    // takes stored numbers as they stand.
    AIModelPrice(QString modelIdentifier, AIUsageCurrency currency, double inputPerMillion,
                 double cachedInputPerMillion, double outputPerMillion,
                 std::optional<double> offPeakFactor = std::nullopt);

    // Lists of prices are keyed by the lower-cased identifier; equality compares it as stored.
    QString id() const { return modelIdentifier.toLower(); }

    friend bool operator==(const AIModelPrice&, const AIModelPrice&) = default;
};

size_t qHash(const AIModelPrice& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const AIModelPrice& value);
template<> AIModelPrice decode<AIModelPrice>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::AIUsageCurrency, {sovri::AIUsageCurrency::cny, "cny"}, {sovri::AIUsageCurrency::usd, "usd"})
