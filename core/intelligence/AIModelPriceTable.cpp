#include "core/intelligence/AIModelPriceTable.h"

#include "core/intelligence/AIModelPricing.h"
#include "core/intelligence/IntelligenceText.h"

namespace sovri {

namespace {

// Lower-cased and composed, so that canonically equivalent identifiers compare equal.
QString comparable(const QString& identifier)
{
    return identifier.toLower().normalized(QString::NormalizationForm_C);
}

std::optional<AIModelPrice> firstMatch(const QList<AIModelPrice>& prices, const QString& key)
{
    for (const AIModelPrice& price : prices) {
        if (comparable(price.modelIdentifier) == key)
            return price;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AIModelPrice> AIModelPriceTable::price(const QString& modelIdentifier) const
{
    const QString key = comparable(intelligence::trimmed(modelIdentifier));
    if (auto found = firstMatch(m_overrides, key))
        return found;
    return firstMatch(AIModelPricing::builtIn(), key);
}

std::optional<AIModelPrice> AIModelPriceTable::builtInPrice(const QString& modelIdentifier) const
{
    return firstMatch(AIModelPricing::builtIn(), comparable(intelligence::trimmed(modelIdentifier)));
}

}  // namespace sovri
