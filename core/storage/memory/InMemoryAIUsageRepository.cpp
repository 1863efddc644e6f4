#include "core/storage/memory/InMemoryAIUsageRepository.h"

#include "core/storage/repositories/FileAIUsageRepository.h"

namespace sovri {

InMemoryAIUsageRepository::InMemoryAIUsageRepository(QList<AIUsageRecord> records) : m_values(std::move(records)) {}

QCoro::Task<> InMemoryAIUsageRepository::append(AIUsageRecord record)
{
    const QMutexLocker locker(&m_mutex);
    m_values.append(std::move(record));
    co_return;
}

QCoro::Task<QList<AIUsageRecord>> InMemoryAIUsageRepository::records(QDateTime since)
{
    const QMutexLocker locker(&m_mutex);
    co_return FileAIUsageRepository::recordsSince(m_values, since);
}

QCoro::Task<> InMemoryAIUsageRepository::deleteAll()
{
    const QMutexLocker locker(&m_mutex);
    m_values.clear();
    co_return;
}

}  // namespace sovri
