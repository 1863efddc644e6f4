#pragma once

#include "core/model/ai/AIModelPrice.h"
#include "core/model/SaturatingArithmetic.h"
#include "core/model/ai/AIUsageRecord.h"

#include <QMap>

#include <optional>

namespace sovri {

// Running sums over a set of usage records, with costs kept apart per currency. The counts
// saturate at the 64-bit limits, whatever a damaged document holds.
struct AIUsageTotals {
    qint64 requests = 0;
    qint64 failedRequests = 0;
    qint64 inputTokens = 0;  // cached ones included
    qint64 outputTokens = 0;
    qint64 cachedInputTokens = 0;
    // A currency is present once a priced record with token counts was added, even at cost 0.
    QMap<AIUsageCurrency, double> costs;
    // Records with at least one token for which no price was found.
    qint64 unpricedRequests = 0;

    qint64 totalTokens() const { return saturatingAdd(inputTokens, outputTokens); }

    // Adds one record, priced at its own date with `price` when there is one.
    void add(const AIUsageRecord& record, const std::optional<AIModelPrice>& price);

    friend bool operator==(const AIUsageTotals&, const AIUsageTotals&) = default;
};

size_t qHash(const AIUsageTotals& value, size_t seed = 0);

}  // namespace sovri
