#pragma once

#include "core/model/ai/AIModelPrice.h"

#include <QList>
#include <QString>

#include <optional>

namespace sovri {

// Prices as the reports see them: the user's overrides first, then the built-in list. Built from the
// preference `modelPrices` whenever prices are needed; holds nothing else.
class AIModelPriceTable {
public:
    AIModelPriceTable() = default;
    explicit AIModelPriceTable(QList<AIModelPrice> overrides) : m_overrides(std::move(overrides)) {}

    const QList<AIModelPrice>& overrides() const { return m_overrides; }

    // The requested identifier is trimmed and lower-cased; candidates are lower-cased only, so an
    // override typed with a leading blank never matches.
    std::optional<AIModelPrice> price(const QString& modelIdentifier) const;
    std::optional<AIModelPrice> builtInPrice(const QString& modelIdentifier) const;

    friend bool operator==(const AIModelPriceTable&, const AIModelPriceTable&) = default;

private:
    QList<AIModelPrice> m_overrides;
};

}  // namespace sovri
