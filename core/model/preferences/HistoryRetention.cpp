#include "core/model/preferences/HistoryRetention.h"

namespace sovri {

namespace {

constexpr qint64 daySeconds = 86400;

}  // namespace

bool retains(HistoryRetention retention, const QDateTime& createdAt, const QDateTime& now)
{
    qint64 windowSeconds = 0;
    switch (retention) {
    case HistoryRetention::forever:
    case HistoryRetention::never: return true;
    case HistoryRetention::oneDay: windowSeconds = daySeconds; break;
    case HistoryRetention::oneWeek: windowSeconds = 7 * daySeconds; break;
    case HistoryRetention::oneMonth: windowSeconds = 30 * daySeconds; break;  // not a calendar month
    }
    // Milliseconds, so that half a second past the window already counts.
    return createdAt.msecsTo(now) <= windowSeconds * 1000;
}

}  // namespace sovri
