#pragma once

#include <QLatin1StringView>

namespace sovri {

// Where a delivery may go. This program's own deliveries all pass requireCurrent.
enum class TextDeliveryTargetPolicy {
    requireCurrent,      // into what has the focus now; nothing is activated
    reactivateCaptured,  // bring the captured application to the front first, then deliver
};

// The policy's label in the deliverer's log.
constexpr QLatin1StringView logLabel(TextDeliveryTargetPolicy policy)
{
    return policy == TextDeliveryTargetPolicy::requireCurrent ? QLatin1StringView("require-current")
                                                              : QLatin1StringView("reactivate-captured");
}

}  // namespace sovri
