#pragma once

#include "core/contracts/ContextCapturing.h"
#include "linux/accessibility/DesktopFocus.h"

#include <functional>

namespace sovri {

// Reads the focused application and text element through the accessibility bus (on its worker,
// never blocking the user-interface thread) and the active X window. Never fails: what cannot be
// read stays absent. A password field yields its role and window, never its text.
class AccessibilityContextService final : public ContextCapturing {
public:
    // `secureInput`: whether key input is secure now (asked once per capture): X11 has no such
    // state, so the live one (LinuxSecureInputProbe, shared with the shortcut monitor) counts a
    // locked screen and a focused password field.
    explicit AccessibilityContextService(std::function<bool()> secureInput);

    QCoro::Task<CapturedContext> captureCurrentContext() override;

    // The capture of `focus`, as the live service builds it (also for tests).
    static CapturedContext context(const DesktopFocus& focus, bool secureInput);

    static constexpr qsizetype maximumFocusedTextCharacters = 2048;
    static constexpr qsizetype cursorContextBefore = 80;
    static constexpr qsizetype cursorContextAfter = 40;

private:
    std::function<bool()> m_secureInput;
};

}  // namespace sovri
