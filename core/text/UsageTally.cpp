/*
 * Keeps running sums per calendar day and over all time, from which the usage figures are read.
 * Adding and removing share apply, which differs only in sign, and statistics picks out today, the
 * last seven days and the total. Days are those of the tally's zone, both when an entry is filed
 * and when the figures are read.
 */
#include "core/text/UsageTally.h"

#include "core/text/TextMetrics.h"

#include <algorithm>
#include <cmath>

namespace sovri {

namespace {

// A stored duration beyond a few decades is nonsense; the bound keeps the sums of many such
// entries inside 64 bits.
qint64 microsecondsOf(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    // Rounding each entry to an integer lets remove subtract exactly what add put in; 1.5 seconds
    // are 1500000 either way.
    return std::llround(std::clamp(seconds, -1e9, 1e9) * 1e6);
}

double secondsOf(qint64 microseconds) { return double(microseconds) / 1e6; }

}  // namespace

UsageTally UsageTally::of(const QList<HistoryEntry>& entries, const QTimeZone& zone)
{
    UsageTally tally(zone);
    for (const HistoryEntry& entry : entries)
        tally.add(entry);
    return tally;
}

void UsageTally::add(const HistoryEntry& entry) { apply(entry, 1); }

void UsageTally::remove(const HistoryEntry& entry) { apply(entry, -1); }

void UsageTally::apply(const HistoryEntry& entry, int sign)
{
    if (entry.status != HistoryStatus::completed)
        return;
    // The words are counted anew on removal, so the entry must still have the text, duration,
    // status and creation time it was added with.
    const qint64 words = sign * TextMetrics::countWords(entry.finalText);
    const qint64 microseconds = sign * microsecondsOf(entry.duration);
    for (Sum* sum : {&m_all, &m_days[entry.createdAt.toTimeZone(m_zone).date()]}) {
        sum->words += words;
        sum->microseconds += microseconds;
        sum->count += sign;
    }
    // A day without entries is erased, so that a tally compares equal to one that never held that
    // day.
    const auto day = m_days.find(entry.createdAt.toTimeZone(m_zone).date());
    if (day != m_days.end() && day->count == 0)
        m_days.erase(day);
}

UsageStatistics UsageTally::statistics(const QDateTime& now) const
{
    const QDate today = now.toTimeZone(m_zone).date();
    UsageStatistics statistics;
    Sum week;
    // A day that has no start in this zone (skipped by a change of zone offset) is left out.
    for (int k = -6; k <= 0; ++k) {
        const QDate date = today.addDays(k);
        const QDateTime start = date.startOfDay(m_zone);
        if (!start.isValid())
            continue;
        // value() gives zero sums for a day without entries and does not insert it, so quiet days
        // still appear in the list.
        const Sum day = m_days.value(date);
        week.words += day.words;
        week.microseconds += day.microseconds;
        statistics.dailyWords.append({start, day.words});
    }
    // Read outside the loop, so today's figures do not depend on the day having a valid start.
    const Sum day = m_days.value(today);
    statistics.today = TextMetrics::summary(day.words, secondsOf(day.microseconds));
    statistics.todayCount = day.count;
    statistics.lastSevenDays = TextMetrics::summary(week.words, secondsOf(week.microseconds));
    statistics.allTime = TextMetrics::summary(m_all.words, secondsOf(m_all.microseconds));
    return statistics;
}

}  // namespace sovri
