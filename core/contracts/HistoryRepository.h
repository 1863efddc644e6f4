#pragma once

#include "core/model/history/HistoryEntry.h"
#include "core/model/history/HistoryPage.h"
#include "core/model/preferences/HistoryRetention.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace sovri {

// The user's history (held as `history`). Storage errors pass through unchanged.
class HistoryRepository {
public:
    virtual ~HistoryRepository() = default;

    virtual QCoro::Task<QList<HistoryEntry>> entries() = 0;
    virtual QCoro::Task<HistoryPage> page(HistoryPageRequest request) = 0;
    // Inserts the entry, or replaces the one with the same id.
    virtual QCoro::Task<> save(HistoryEntry entry) = 0;
    virtual QCoro::Task<> deleteEntry(QUuid id) = 0;
    virtual QCoro::Task<> deleteAll() = 0;
    // Removes the entries older than the retention window at `now`.
    virtual QCoro::Task<> applyRetention(HistoryRetention retention, QDateTime now) = 0;
};

}  // namespace sovri
