#pragma once

#include "core/contracts/AIUsageRepository.h"
#include "core/storage/documents/JSONDocumentStore.h"

#include <functional>

namespace sovri {

// The language-model calls in ai-usage.json (owner-only), in the order they were appended.
// Records older than 90 local calendar days are dropped whenever one is appended.
class FileAIUsageRepository final : public AIUsageRepository {
public:
    using Clock = std::function<QDateTime()>;

    FileAIUsageRepository(QString filePath, Clock now = &QDateTime::currentDateTimeUtc);

    QCoro::Task<> append(AIUsageRecord record) override;
    // Dated at or after `since`, oldest first; equal dates keep their stored order.
    QCoro::Task<QList<AIUsageRecord>> records(QDateTime since) override;
    QCoro::Task<> deleteAll() override;

    // The same day and clock time `AIUsageRecord::retentionDays` local calendar days before `now`.
    static QDateTime retentionCutoff(const QDateTime& now);
    // The records at or after `since`, sorted by date with a stable sort.
    static QList<AIUsageRecord> recordsSince(const QList<AIUsageRecord>& records, const QDateTime& since);

private:
    JSONDocumentStore<QList<AIUsageRecord>> m_store;
    Clock m_now;
};

}  // namespace sovri
