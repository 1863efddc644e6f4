#include "core/text/UsageStatistics.h"

#include "core/text/TextMetrics.h"

#include <QHash>

namespace sovri {

UsageStatistics UsageStatistics::compute(const QList<HistoryEntry> &entries, const QDateTime &now,
                                         const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDateTime startOfToday = today.startOfDay(zone);

    // A day that has no start in this zone (skipped by a change of zone offset) is left out.
    QList<QDateTime> days;
    for (int k = -6; k <= 0; ++k) {
        const QDateTime start = today.addDays(k).startOfDay(zone);
        if (start.isValid())
            days.append(start);
    }
    const QDateTime windowStart = days.isEmpty() ? startOfToday : days.front();
    QDateTime startOfTomorrow = today.addDays(1).startOfDay(zone);
    if (!startOfTomorrow.isValid())
        startOfTomorrow = startOfToday.addSecs(86'400);

    qint64 allWords = 0, weekWords = 0, todayWords = 0;
    double allDuration = 0, weekDuration = 0, todayDuration = 0;
    qint64 todayCount = 0;
    QHash<QDate, qint64> wordsByDay;

    for (const HistoryEntry &entry : entries) {
        if (entry.status != HistoryStatus::completed)
            continue;
        const qint64 words = TextMetrics::countWords(entry.finalText);
        const double duration = entry.duration;
        allWords += words;
        allDuration += duration;
        if (entry.createdAt >= windowStart && entry.createdAt < startOfTomorrow) {
            weekWords += words;
            weekDuration += duration;
            wordsByDay[entry.createdAt.toTimeZone(zone).date()] += words;
            if (entry.createdAt >= startOfToday) {
                todayWords += words;
                todayDuration += duration;
                ++todayCount;
            }
        }
    }

    UsageStatistics statistics;
    statistics.today = TextMetrics::summary(todayWords, todayDuration);
    statistics.todayCount = todayCount;
    statistics.lastSevenDays = TextMetrics::summary(weekWords, weekDuration);
    statistics.allTime = TextMetrics::summary(allWords, allDuration);
    for (const QDateTime &day : std::as_const(days))
        statistics.dailyWords.append({day, wordsByDay.value(day.toTimeZone(zone).date(), 0)});
    return statistics;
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
    return allTime;
}

} // namespace sovri
