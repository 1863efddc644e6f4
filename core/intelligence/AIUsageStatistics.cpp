/*
 * Sums usage records in a single pass, adding each one inside the window to the grand total, its
 * day, its feature and its model. The groups gather in hashes, which have no dependable order, so
 * the report's lists are built afterwards: days by counting forward from the first, features and
 * models by sorting. Each record's price is looked up once and shared by all four sums.
 */
#include "core/intelligence/AIUsageStatistics.h"

#include "core/text/UnicodeText.h"
#include "core/model/Hashing.h"

#include <QHash>

#include <algorithm>

namespace sovri {

namespace {

QDateTime startOfDay(const QDate& date, const QTimeZone& zone)
{
    // Where midnight falls into a daylight-saving gap, the day starts at its first valid instant.
    return date.startOfDay(zone);
}

QDate dayOf(const QDateTime& instant, const QTimeZone& zone)
{
    return instant.toTimeZone(zone).date();
}

// More tokens first, then the smaller tie-break text in code-point order of its composed form.
template<typename Breakdown, typename TieBreak>
void sortBreakdowns(QList<Breakdown>& list, TieBreak tieBreak)
{
    std::sort(list.begin(), list.end(), [&](const Breakdown& a, const Breakdown& b) {
        const qint64 ta = a.totals.totalTokens();
        const qint64 tb = b.totals.totalTokens();
        if (ta != tb)
            return ta > tb;
        // Without this tie-break, groups with equal token counts could change places from one run
        // to the next.
        return UnicodeText::canonicalCompare(tieBreak(a), tieBreak(b)) < 0;
    });
}

}  // namespace

QDateTime AIUsageStatistics::rangeStart(int days, const QDateTime& now, const QTimeZone& zone)
{
    const int n = std::max(days, 1);
    // Today is itself one of the days, hence 1 - n: 7 days ending on 10 March start on 4 March.
    // Stepping by calendar days rather than by 24 hours keeps the start at the day's beginning
    // across clock changes.
    return startOfDay(dayOf(now, zone).addDays(1 - n), zone);
}

AIUsageReport AIUsageStatistics::report(const QList<AIUsageRecord>& records, const AIModelPriceTable& prices,
                                        int days, const QDateTime& now, const QTimeZone& zone)
{
    const int n = std::max(days, 1);
    const QDate firstDay = dayOf(now, zone).addDays(1 - n);
    const QDateTime start = startOfDay(firstDay, zone);

    AIUsageReport result;
    QHash<QDate, AIUsageTotals> byDay;
    QHash<AIUsageFeature, AIUsageTotals> byFeature;
    QHash<QString, AIUsageModelBreakdown> byModel;
    for (const AIUsageRecord& record : records) {
        // Both bounds are inclusive; a record dated later than now is dropped even if it falls on
        // today's date.
        if (record.date < start || record.date > now)
            continue;
        const std::optional<AIModelPrice> price = prices.price(record.modelIdentifier);
        result.totals.add(record, price);
        // Keyed by the date in the report's zone, because the loop over the window below looks
        // days up by that same date.
        byDay[dayOf(record.date, zone)].add(record, price);
        byFeature[record.feature].add(record, price);
        // Spellings that differ only in case share one entry.
        const QString key = UnicodeText::lowercased(record.modelIdentifier);
        auto model = byModel.find(key);
        if (model == byModel.end())
            model = byModel.insert(key, AIUsageModelBreakdown{record.modelIdentifier, record.provider, {}});
        model->totals.add(record, price);
    }

    for (int i = 0; i < n; ++i) {
        const QDate date = firstDay.addDays(i);
        // value() gives zero totals for a day without records, so the list has exactly n entries
        // with no gaps.
        result.daily.append(AIUsageDay{startOfDay(date, zone), byDay.value(date)});
    }
    for (auto it = byFeature.cbegin(); it != byFeature.cend(); ++it)
        result.byFeature.append(AIUsageFeatureBreakdown{it.key(), it.value()});
    sortBreakdowns(result.byFeature,
                   [](const AIUsageFeatureBreakdown& b) { return json::caseName(b.feature); });
    result.byModel = byModel.values();
    sortBreakdowns(result.byModel, [](const AIUsageModelBreakdown& b) { return b.modelIdentifier; });
    return result;
}

size_t qHash(const AIUsageDay& value, size_t seed)
{
    return hashing::combine(hashing::combine(seed, value.day), value.totals);
}

size_t qHash(const AIUsageFeatureBreakdown& value, size_t seed)
{
    return hashing::combine(hashing::combine(seed, value.feature), value.totals);
}

size_t qHash(const AIUsageModelBreakdown& value, size_t seed)
{
    // Hashes the identifier as spelt, in step with the defaulted equality, not the lower-cased
    // id().
    seed = hashing::combine(seed, value.modelIdentifier);
    seed = hashing::combine(seed, value.provider);
    return hashing::combine(seed, value.totals);
}

size_t qHash(const AIUsageReport& value, size_t seed)
{
    seed = hashing::combine(seed, value.totals);
    for (const auto& day : value.daily)
        seed = hashing::combine(seed, day);
    for (const auto& feature : value.byFeature)
        seed = hashing::combine(seed, feature);
    for (const auto& model : value.byModel)
        seed = hashing::combine(seed, model);
    return seed;
}

}  // namespace sovri
