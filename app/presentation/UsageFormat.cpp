/*
 * Writes AI costs and token counts as short texts for one locale. summary() joins the results of
 * tokens() and cost(), and both use fixed() for decimals, so the rounding is the same throughout.
 */
#include "app/presentation/UsageFormat.h"

#include <QStringList>

#include <array>
#include <charconv>

namespace sovri {

namespace {

// As printf's "%.Nf" in the C locale: the exact binary value rounded, ties to the even digit
// (QLocale rounds ties up), a point and no grouping.
QString fixed(double value, int decimals)
{
    std::array<char, 400> buffer{};  // the largest double has 309 digits before the point
    const std::to_chars_result written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    // On success `ptr` marks the end of the digits, as to_chars writes no closing zero. If the
    // buffer were too small, QLocale would write the number instead.
    if (written.ec != std::errc())
        return QLocale::c().toString(value, 'f', decimals);
    return QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
}

}  // namespace

QString UsageFormat::cost(const QMap<AIUsageCurrency, double>& costs) const
{
    QStringList parts;
    // The list sets the output order, whatever the map's own. A currency present with an amount of
    // 0 is still written, as "0.00".
    for (const AIUsageCurrency currency : {AIUsageCurrency::cny, AIUsageCurrency::usd}) {
        const auto found = costs.constFind(currency);
        if (found == costs.constEnd())
            continue;
        const double amount = found.value();
        // Two decimals would show 0.004 as "0.00"; four show "0.0040".
        const int decimals = amount > 0 && amount < 0.01 ? 4 : 2;
        parts.append(symbol(currency) + fixed(amount, decimals));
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
    if (isChinese())
        return fixed(value / 10000, 1) + QStringLiteral(" 万");
    if (count < 1000000)
        return fixed(value / 1000, 1) + QLatin1Char('K');
    return fixed(value / 1000000, 1) + QLatin1Char('M');
}

QString UsageFormat::summary(const AIUsageTotals& totals, const std::optional<QString>& unpricedLabel) const
{
    // The label replaces the cost only when requests went unpriced and no currency has an amount.
    // With one priced request among them, the known cost is shown instead.
    const QString costPart = unpricedLabel && totals.unpricedRequests >= 1 && totals.costs.isEmpty()
        ? *unpricedLabel
        : cost(totals.costs);
    return tokens(totals.totalTokens()) + QStringLiteral(" · ") + costPart;
}

// Looks at the language alone, so each Chinese script and territory counts in units of 10000.
bool UsageFormat::isChinese() const { return locale.language() == QLocale::Chinese; }

}  // namespace sovri
