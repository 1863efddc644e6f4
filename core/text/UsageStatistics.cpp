/*
 * Builds the dashboard figures by tallying all entries in one pass and reading the tally at `now`.
 */
#include "core/text/UsageStatistics.h"

#include "core/text/UsageTally.h"

namespace sovri {

UsageStatistics UsageStatistics::compute(const QList<HistoryEntry> &entries, const QDateTime &now,
                                         const QTimeZone &zone)
{
    return UsageTally::of(entries, zone).statistics(now);
}

const UsageSummary &UsageStatistics::summary(UsageRange range) const
{
    switch (range) {
    case UsageRange::today:
        return today;
    case UsageRange::lastSevenDays:
        return lastSevenDays;
    case UsageRange::allTime:
        break;
    }
    // Reached through the break, so the function returns a summary after the switch too.
    return allTime;
}

} // namespace sovri
