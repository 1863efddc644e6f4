#pragma once

#include "core/model/Json.h"
#include "core/model/history/HistoryEntry.h"
#include "core/text/DailyWordCount.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace sovri {

enum class UsageRange { today, lastSevenDays, allTime };

// The dashboard figures: today, the last seven calendar days (today included) and all time, over
// completed entries, plus the words of each of the seven days, oldest first.
struct UsageStatistics {
    UsageSummary today;
    qint64 todayCount = 0;
    UsageSummary lastSevenDays;
    UsageSummary allTime;
    QList<DailyWordCount> dailyWords;

    // Days are calendar days of `zone` (Gregorian), so a day with a daylight-saving change lasts
    // 23 or 25 hours.
    static UsageStatistics compute(const QList<HistoryEntry> &entries, const QDateTime &now,
                                   const QTimeZone &zone = QTimeZone::systemTimeZone());

    const UsageSummary &summary(UsageRange range) const;

    friend bool operator==(const UsageStatistics &, const UsageStatistics &) = default;
};

} // namespace sovri

SOVRI_JSON_ENUM(sovri::UsageRange, {sovri::UsageRange::today, "today"},
                {sovri::UsageRange::lastSevenDays, "lastSevenDays"}, {sovri::UsageRange::allTime, "allTime"})
