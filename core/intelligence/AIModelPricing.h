#pragma once

#include "core/model/ai/AIModelPrice.h"
#include "core/model/ai/AITokenUsage.h"

#include <QDateTime>
#include <QList>

namespace sovri {

// What a language-model call costs: the built-in price list, the cost rule and the provider's peak
// hours. Pure functions, safe on any thread.
namespace AIModelPricing {

// The provider's own models, in lookup order; built once on first use and never changed.
const QList<AIModelPrice>& builtIn();

// The cost of `usage` in the price's currency, for a call made at `at`: uncached input, cached input
// and output per million tokens, times the off-peak factor outside peak hours when the price has one.
// Full double precision; rounding is the views' concern.
double cost(const AIModelPrice& price, const AITokenUsage& usage, const QDateTime& at);

// 09:00-11:59 and 14:00-17:59, Monday to Friday, Beijing time, whatever the local zone; public
// holidays play no part. UTC stands in when the system lacks the Asia/Shanghai zone.
bool isDeepSeekPeak(const QDateTime& at);

}  // namespace AIModelPricing

}  // namespace sovri
