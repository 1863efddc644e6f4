#pragma once

namespace sovri {

// Whether the program may read other applications and post keys into them: the display has XTest
// and the desktop's accessibility is switched on (org.a11y.Status.IsEnabled on the session bus).
// Only asks, never prompts, and answers at once from AccessibilityStatus's kept reading.
class AccessibilityPreflight {
public:
    static bool authorized();
    static bool xtestPresent();
    static bool accessibilityBusEnabled();
};

}  // namespace sovri
