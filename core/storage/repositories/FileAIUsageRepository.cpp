#include "core/storage/repositories/FileAIUsageRepository.h"

#include <algorithm>

namespace sovri {

FileAIUsageRepository::FileAIUsageRepository(QString filePath, Clock now)
    : m_store(std::move(filePath), [] { return QList<AIUsageRecord>(); }, 0600), m_now(std::move(now))
{
}

QDateTime FileAIUsageRepository::retentionCutoff(const QDateTime& now)
{
    // Calendar arithmetic in local time keeps the clock time across a daylight-saving change. When
    // there is no such date the result is invalid, which every valid date is later than: nothing
    // is pruned.
    return now.toLocalTime().addDays(-AIUsageRecord::retentionDays);
}

QList<AIUsageRecord> FileAIUsageRepository::recordsSince(const QList<AIUsageRecord>& records, const QDateTime& since)
{
    QList<AIUsageRecord> result;
    std::copy_if(records.begin(), records.end(), std::back_inserter(result),
                 [&](const AIUsageRecord& record) { return record.date >= since; });
    std::stable_sort(result.begin(), result.end(),
                     [](const AIUsageRecord& a, const AIUsageRecord& b) { return a.date < b.date; });
    return result;
}

QCoro::Task<> FileAIUsageRepository::append(AIUsageRecord record)
{
    const QDateTime cutoff = retentionCutoff(m_now());
    co_await m_store.mutate([&](QList<AIUsageRecord>& records) {
        records.removeIf([&](const AIUsageRecord& stored) { return stored.date < cutoff; });
        records.append(record);
    });
}

QCoro::Task<QList<AIUsageRecord>> FileAIUsageRepository::records(QDateTime since)
{
    const QList<AIUsageRecord> stored = co_await m_store.read();
    co_return recordsSince(stored, since);
}

QCoro::Task<> FileAIUsageRepository::deleteAll()
{
    co_await m_store.write(QList<AIUsageRecord>());
}

}  // namespace sovri
