/*
 * Accumulates usage records into running sums. Each record counts as a request, but only one with
 * token data goes on to the token sums and then to either a cost or the unpriced count.
 */
#include "core/intelligence/AIUsageTotals.h"

#include "core/intelligence/AIModelPricing.h"
#include "core/model/Hashing.h"

namespace sovri {

void AIUsageTotals::add(const AIUsageRecord& record, const std::optional<AIModelPrice>& price)
{
    requests = saturatingAdd(requests, 1);
    if (!record.succeeded)
        failedRequests = saturatingAdd(failedRequests, 1);
    // A record without token data stops here: it adds to neither the costs nor the unpriced count.
    if (!record.tokens)
        return;
    const AITokenUsage& tokens = *record.tokens;
    inputTokens = saturatingAdd(inputTokens, tokens.inputTokens);
    outputTokens = saturatingAdd(outputTokens, tokens.outputTokens);
    cachedInputTokens = saturatingAdd(cachedInputTokens, tokens.cachedInputTokens);
    if (price) {
        // A currency seen for the first time starts at 0.0 through operator[].
        costs[price->currency] += AIModelPricing::cost(*price, tokens, record.date);
    } else if (tokens.totalTokens() >= 1) {
        unpricedRequests = saturatingAdd(unpricedRequests, 1);
    }
}

size_t qHash(const AIUsageTotals& value, size_t seed)
{
    using hashing::combine;
    seed = combine(seed, value.requests);
    seed = combine(seed, value.failedRequests);
    seed = combine(seed, value.inputTokens);
    seed = combine(seed, value.outputTokens);
    seed = combine(seed, value.cachedInputTokens);
    // QMap iterates in key order, so equal maps feed the hash in the same sequence whatever the
    // order of insertion.
    for (auto it = value.costs.cbegin(); it != value.costs.cend(); ++it) {
        seed = combine(seed, it.key());
        seed = combine(seed, it.value());
    }
    return combine(seed, value.unpricedRequests);
}

}  // namespace sovri
