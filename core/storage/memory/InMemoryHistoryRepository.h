#pragma once

#include "core/contracts/HistoryRepository.h"

#include <QMutex>

namespace sovri {

// The history kept in memory, for the fixture set and the start-up fallback. Orders, filters and
// pages exactly like the file repository; nothing survives the process and nothing fails.
class InMemoryHistoryRepository final : public HistoryRepository {
public:
    explicit InMemoryHistoryRepository(QList<HistoryEntry> entries = {});

    QCoro::Task<QList<HistoryEntry>> entries() override;
    QCoro::Task<HistoryPage> page(HistoryPageRequest request) override;
    // Replaces every entry with the id by the new one, appended; no equality shortcut.
    QCoro::Task<> save(HistoryEntry entry) override;
    QCoro::Task<> deleteEntry(QUuid id) override;
    QCoro::Task<> deleteAll() override;
    QCoro::Task<> applyRetention(HistoryRetention retention, QDateTime now) override;

private:
    QList<HistoryEntry> sorted() const;

    mutable QMutex m_mutex;
    QList<HistoryEntry> m_values;  // unsorted, as constructed and changed
};

}  // namespace sovri
