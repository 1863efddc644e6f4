#pragma once

#include "core/intelligence/AIModelPriceTable.h"
#include "core/intelligence/AIUsageReport.h"
#include "core/model/ai/AIUsageRecord.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace sovri {

// Adds usage records up over a window of whole calendar days (Gregorian, in `zone`) ending today.
// Reads no clock, file or preference of its own.
namespace AIUsageStatistics {

// Start of the first day of a window of `days` days ending with the day of `now`; `days` below 1
// counts as 1.
QDateTime rangeStart(int days, const QDateTime& now, const QTimeZone& zone);

// Records in any order; those outside [rangeStart, now] are left out.
AIUsageReport report(const QList<AIUsageRecord>& records, const AIModelPriceTable& prices, int days,
                     const QDateTime& now, const QTimeZone& zone);

}  // namespace AIUsageStatistics

}  // namespace sovri
