#pragma once

#include "core/contracts/AIUsageRepository.h"

#include <QMutex>

namespace sovri {

// AI usage records kept in memory; unlike the file repository nothing is ever pruned.
class InMemoryAIUsageRepository final : public AIUsageRepository {
public:
    explicit InMemoryAIUsageRepository(QList<AIUsageRecord> records = {});

    QCoro::Task<> append(AIUsageRecord record) override;
    QCoro::Task<QList<AIUsageRecord>> records(QDateTime since) override;
    QCoro::Task<> deleteAll() override;

private:
    QMutex m_mutex;
    QList<AIUsageRecord> m_values;
};

}  // namespace sovri
