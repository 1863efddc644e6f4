/*
 * Finds a model's price by identifier. The requested name is reduced to a comparable key, the
 * overrides are searched with it, and the built-in list is consulted only when they hold no match.
 */
#include "core/intelligence/AIModelPriceTable.h"

#include "core/intelligence/AIModelPricing.h"
#include "core/text/UnicodeText.h"

namespace sovri {

namespace {

// Lower-cased and composed, so that canonically equivalent identifiers compare equal.
QString comparable(const QString& identifier)
{
    return UnicodeText::canonical(UnicodeText::lowercased(identifier));
}

std::optional<AIModelPrice> firstMatch(const QList<AIModelPrice>& prices, const QString& key)
{
    // List order decides: when two entries reduce to the same key, the earlier one wins.
    for (const AIModelPrice& price : prices) {
        if (comparable(price.modelIdentifier) == key)
            return price;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AIModelPrice> AIModelPriceTable::price(const QString& modelIdentifier) const
{
    // For example, " DeepSeek-Flash " becomes "deepseek-flash" and finds the built-in entry.
    const QString key = comparable(UnicodeText::trimmed(modelIdentifier));
    if (auto found = firstMatch(m_overrides, key))
        return found;
    return firstMatch(AIModelPricing::builtIn(), key);
}

std::optional<AIModelPrice> AIModelPriceTable::builtInPrice(const QString& modelIdentifier) const
{
    return firstMatch(AIModelPricing::builtIn(), comparable(UnicodeText::trimmed(modelIdentifier)));
}

}  // namespace sovri
