#include "app/presentation/UsageFormat.h"

#include <QStringList>

namespace sovri {

QString UsageFormat::cost(const QMap<AIUsageCurrency, double>& costs) const
{
    QStringList parts;
    for (const AIUsageCurrency currency : {AIUsageCurrency::cny, AIUsageCurrency::usd}) {
        const auto found = costs.constFind(currency);
        if (found == costs.constEnd())
            continue;
        const double amount = found.value();
        const int decimals = amount > 0 && amount < 0.01 ? 4 : 2;
        // The C locale: a point whatever the interface language, and no grouping.
        parts.append(symbol(currency) + QLocale::c().toString(amount, 'f', decimals));
    }
    if (parts.isEmpty())
        return QStringLiteral("—");
    return parts.join(QStringLiteral(" + "));
}

QString UsageFormat::tokens(qint64 count) const
{
    if (count < 10000)
        return locale.toString(count);
    const double value = double(count);
    const QLocale c = QLocale::c();
    if (isChinese())
        return c.toString(value / 10000, 'f', 1) + QStringLiteral(" 万");
    if (count < 1000000)
        return c.toString(value / 1000, 'f', 1) + QLatin1Char('K');
    return c.toString(value / 1000000, 'f', 1) + QLatin1Char('M');
}

QString UsageFormat::summary(const AIUsageTotals& totals, const std::optional<QString>& unpricedLabel) const
{
    const QString costPart = unpricedLabel && totals.unpricedRequests >= 1 && totals.costs.isEmpty()
        ? *unpricedLabel
        : cost(totals.costs);
    return tokens(totals.totalTokens()) + QStringLiteral(" · ") + costPart;
}

bool UsageFormat::isChinese() const { return locale.language() == QLocale::Chinese; }

}  // namespace sovri
