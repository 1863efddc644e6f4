#pragma once

#include "core/intelligence/AIUsageTotals.h"
#include "core/model/ai/AIModelPrice.h"

#include <QLocale>
#include <QMap>
#include <QString>

namespace sovri {

// The usage figures as the panel and the settings' usage tab write them, in one locale.
struct UsageFormat {
    QLocale locale;

    // Each currency present, cny before usd, as its symbol and the amount with a point: 4 decimals
    // above 0 and below 0.01, else 2; joined by " + ". No currency: "—".
    QString cost(const QMap<AIUsageCurrency, double>& costs) const;
    // Below 10000 a whole number grouped as the locale groups; above, one decimal with a point:
    // "1.2 万" in Chinese, else "12.3K" below a million and "1.5M" from there.
    QString tokens(qint64 count) const;
    // The tokens in and out, " · ", then the cost, or `unpricedLabel` when only unpriced requests
    // have costs to show.
    QString summary(const AIUsageTotals& totals, const std::optional<QString>& unpricedLabel = std::nullopt) const;

private:
    bool isChinese() const;
};

}  // namespace sovri
