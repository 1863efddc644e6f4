#include "linux/accessibility/AccessibilityPreflight.h"

#include "linux/accessibility/AccessibilityStatus.h"

namespace sovri {

bool AccessibilityPreflight::authorized() { return AccessibilityStatus::shared().authorized(); }

bool AccessibilityPreflight::xtestPresent() { return AccessibilityStatus::shared().xtestPresent(); }

bool AccessibilityPreflight::accessibilityBusEnabled() { return AccessibilityStatus::shared().busEnabled(); }

}  // namespace sovri
