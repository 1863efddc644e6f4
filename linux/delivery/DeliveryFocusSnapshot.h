#pragma once

#include "core/model/capture/CapturedContext.h"
#include "core/model/delivery/TextDeliveryReceipt.h"
#include "linux/accessibility/AccessibleFocus.h"

#include <QLatin1StringView>

namespace sovri {

struct DesktopFocus;

// Whether a paste into the current focus is allowed.
enum class DeliveryFocusSafety { safe, secure, unavailable };

constexpr QLatin1StringView logWord(DeliveryFocusSafety safety)
{
    switch (safety) {
    case DeliveryFocusSafety::safe: return QLatin1StringView("safe");
    case DeliveryFocusSafety::secure: return QLatin1StringView("secure");
    case DeliveryFocusSafety::unavailable: return QLatin1StringView("unavailable");
    }
    return QLatin1StringView("unavailable");
}

// The deliverer's reading of the keyboard focus at one moment, compared with the capture's and a
// receipt's by the functions of DeliveryFocus.
struct DeliveryFocusSnapshot {
    DeliveryFocusSafety safety = DeliveryFocusSafety::unavailable;
    std::optional<qint32> processIdentifier;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> applicationName;
    bool focusedElementAvailable = false;
    TextSelectionState selectionState = TextSelectionState::unavailable;
    std::optional<QString> selectedText;  // the first 4096 characters
    std::optional<qint64> selectedTextFingerprint;
    std::optional<qint64> focusedValueFingerprint;
    std::optional<qint64> focusedElementFingerprint;
    std::optional<UTF16TextRange> selectedRange;
    std::optional<QString> role;
    std::optional<QString> subrole;
    // Of this platform: the element itself ("the same element"), and whether it is a terminal,
    // which takes Ctrl+Shift+V.
    std::optional<AccessibleElementIdentity> element;
    bool terminal = false;
    // A window of the compositor's own (native Wayland): the keys and the clipboard take its route.
    bool nativeWayland = false;

    friend bool operator==(const DeliveryFocusSnapshot&, const DeliveryFocusSnapshot&) = default;

    static DeliveryFocusSnapshot from(const DesktopFocus& focus, bool secureInput);
};

// The identity tests and validations of a snapshot against a capture or a receipt. Failures are
// SovriError values (insertionFailed with the texts below, or secureField).
namespace DeliveryFocus {
bool matches(const DeliveryFocusSnapshot& snapshot, const CapturedContext& context);
bool matchesReceipt(const DeliveryFocusSnapshot& snapshot, const TextDeliveryReceipt& receipt);
void validate(const DeliveryFocusSnapshot& snapshot, const CapturedContext& context, bool replacingSelection);
// The receipt's field has the focus and is safe to type into (its value may have changed since).
void validateReceiptField(const DeliveryFocusSnapshot& snapshot, const TextDeliveryReceipt& receipt);
void validateForReceipt(const DeliveryFocusSnapshot& snapshot, const TextDeliveryReceipt& receipt);
}  // namespace DeliveryFocus

}  // namespace sovri
