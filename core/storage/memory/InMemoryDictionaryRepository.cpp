#include "core/storage/memory/InMemoryDictionaryRepository.h"

namespace sovri {

InMemoryDictionaryRepository::InMemoryDictionaryRepository(QList<DictionaryEntry> entries)
    : m_values(std::move(entries))
{
}

QCoro::Task<QList<DictionaryEntry>> InMemoryDictionaryRepository::entries()
{
    const QMutexLocker locker(&m_mutex);
    QList<DictionaryEntry> values = m_values;  // see SerialExecutor.h: `co_return m_values;` would move them out
    co_return values;
}

QCoro::Task<> InMemoryDictionaryRepository::save(DictionaryEntry entry)
{
    const QMutexLocker locker(&m_mutex);
    m_values.removeIf([&](const DictionaryEntry& stored) { return stored.id == entry.id; });
    m_values.append(std::move(entry));
    co_return;
}

QCoro::Task<> InMemoryDictionaryRepository::deleteEntry(QUuid id)
{
    const QMutexLocker locker(&m_mutex);
    m_values.removeIf([&](const DictionaryEntry& stored) { return stored.id == id; });
    co_return;
}

QCoro::Task<> InMemoryDictionaryRepository::importEntries(QList<DictionaryEntry> entries)
{
    const QMutexLocker locker(&m_mutex);
    m_values.append(std::move(entries));
    co_return;
}

}  // namespace sovri
