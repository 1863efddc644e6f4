#include "core/storage/memory/InMemoryHistoryRepository.h"

#include "core/storage/repositories/FileHistoryRepository.h"

namespace sovri {

InMemoryHistoryRepository::InMemoryHistoryRepository(QList<HistoryEntry> entries) : m_values(std::move(entries)) {}

QList<HistoryEntry> InMemoryHistoryRepository::sorted() const
{
    QList<HistoryEntry> result = m_values;
    FileHistoryRepository::sortIntoRepositoryOrder(result);
    return result;
}

QCoro::Task<QList<HistoryEntry>> InMemoryHistoryRepository::entries()
{
    const QMutexLocker locker(&m_mutex);
    co_return sorted();
}

QCoro::Task<HistoryPage> InMemoryHistoryRepository::page(HistoryPageRequest request)
{
    QList<HistoryEntry> all;
    {
        const QMutexLocker locker(&m_mutex);
        all = sorted();
    }
    co_return FileHistoryRepository::pageOf(all, request);
}

QCoro::Task<> InMemoryHistoryRepository::save(HistoryEntry entry)
{
    const QMutexLocker locker(&m_mutex);
    m_values.removeIf([&](const HistoryEntry& stored) { return stored.id == entry.id; });
    m_values.append(std::move(entry));
    co_return;
}

QCoro::Task<> InMemoryHistoryRepository::deleteEntry(QUuid id)
{
    const QMutexLocker locker(&m_mutex);
    m_values.removeIf([&](const HistoryEntry& stored) { return stored.id == id; });
    co_return;
}

QCoro::Task<> InMemoryHistoryRepository::deleteAll()
{
    const QMutexLocker locker(&m_mutex);
    m_values.clear();
    co_return;
}

QCoro::Task<> InMemoryHistoryRepository::applyRetention(HistoryRetention retention, QDateTime now)
{
    if (retention == HistoryRetention::forever || retention == HistoryRetention::never)
        co_return;
    const QMutexLocker locker(&m_mutex);
    m_values.removeIf([&](const HistoryEntry& entry) { return !retains(retention, entry.createdAt, now); });
}

}  // namespace sovri
