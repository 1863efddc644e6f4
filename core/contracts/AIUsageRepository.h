#pragma once

#include "core/model/ai/AIUsageRecord.h"

#include <QDateTime>
#include <QList>

#include <qcoro/qcorotask.h>

namespace sovri {

// The AI usage records (held as `aiUsage`). Storage errors pass through unchanged.
class AIUsageRepository {
public:
    virtual ~AIUsageRepository() = default;

    virtual QCoro::Task<> append(AIUsageRecord record) = 0;
    // The records dated at or after `since`.
    virtual QCoro::Task<QList<AIUsageRecord>> records(QDateTime since) = 0;
    virtual QCoro::Task<> deleteAll() = 0;
};

}  // namespace sovri
