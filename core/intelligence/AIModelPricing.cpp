/*
 * Holds the built-in prices and turns token counts into money. The cost is first worked out at the
 * full rate, then reduced by the price's off-peak factor if it has one and the call's time,
 * converted to Beijing time, lies outside peak hours.
 */
#include "core/intelligence/AIModelPricing.h"

#include "core/model/SaturatingArithmetic.h"

#include <QTimeZone>

namespace sovri {

const QList<AIModelPrice>& AIModelPricing::builtIn()
{
    static const QList<AIModelPrice> prices{
        AIModelPrice(u"deepseek-flash"_qs, AIUsageCurrency::cny, 2.0, 0.04, 8.0, 0.5),
        AIModelPrice(u"deepseek-v4-flash"_qs, AIUsageCurrency::cny, 2.0, 0.04, 8.0, 0.5),
        AIModelPrice(u"deepseek-v4-pro"_qs, AIUsageCurrency::cny, 9.0, 0.3, 27.0, 0.5),
    };
    return prices;
}

double AIModelPricing::cost(const AIModelPrice& price, const AITokenUsage& usage, const QDateTime& at)
{
    // Cached tokens are part of the input count, so they are taken out before the full rate
    // applies. With 1,000,000 input tokens, 400,000 of them cached, and 100,000 output tokens at
    // 2.0, 0.04 and 8.0, the base is 1.2 + 0.016 + 0.8 = 2.016.
    const qint64 uncached = saturatingSubtract(usage.inputTokens, usage.cachedInputTokens);
    const double base = ((price.inputPerMillion * double(uncached)
                          + price.cachedInputPerMillion * double(usage.cachedInputTokens))
                         + price.outputPerMillion * double(usage.outputTokens))
                        / 1'000'000.0;
    if (!price.offPeakFactor || isDeepSeekPeak(at))
        return base;
    return base * *price.offPeakFactor;
}

bool AIModelPricing::isDeepSeekPeak(const QDateTime& at)
{
    static const QTimeZone beijing = [] {
        QTimeZone zone(QByteArrayLiteral("Asia/Shanghai"));
        return zone.isValid() ? zone : QTimeZone::utc();
    }();
    if (!at.isValid())
        return true;  // no weekday or hour to judge by: priced as peak
    const QDateTime local = at.toTimeZone(beijing);
    const int weekday = local.date().dayOfWeek();  // 1 = Monday ... 7 = Sunday
    if (weekday < 1 || weekday > 5)
        return false;
    const int hour = local.time().hour();
    // Only the hour is compared: Monday 03:59 UTC is 11:59 in Beijing and peak, 04:00 UTC is 12:00
    // and off-peak.
    return (hour >= 9 && hour <= 11) || (hour >= 14 && hour <= 17);
}

}  // namespace sovri
