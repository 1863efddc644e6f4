#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace sovri {

// How long ago `date` was, seen from `now`, in the short words of `locale` ("3 min. ago",
// "3分钟前"), in the largest unit that fits; named days ("yesterday") where the language has them.
// A date after `now` (a clock set back) reads as now.
QString relativeTimeText(const QDateTime& date, const QDateTime& now, const QLocale& locale);

}  // namespace sovri
