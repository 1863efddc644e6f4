/*
 * Turns a raw reading of the desktop's focus into a snapshot, and decides whether that snapshot
 * still fits an earlier capture or receipt. A snapshot is filled once by from and then only read.
 * The two match functions answer with a bool, while the validators throw at the first mismatch, so
 * returning normally is their approval. The receipt checks build on one another: identity, then
 * the field, then its value. Texts and field values are compared mostly through fingerprints,
 * where a missing one is a nullopt that the checks treat deliberately.
 */
#include "linux/delivery/DeliveryFocusSnapshot.h"

#include "core/model/SovriError.h"
#include "core/text/GraphemeClusters.h"
#include "linux/accessibility/DesktopFocus.h"

namespace sovri {

namespace {

// The reason stays a Chinese key, shown through the English table at display time; its literals
// are marked so that lupdate finds them.
[[noreturn]] void failSnapshot(const char* text) { throw SovriError::insertionFailed(QString::fromUtf8(text)); }

}  // namespace

// Fills the snapshot from the outside in: application, then element, then selection and value.
// Each early return leaves the deeper fields at their defaults, which the validators read as
// unknown.
DeliveryFocusSnapshot DeliveryFocusSnapshot::from(const DesktopFocus& focus, bool secureInput)
{
    DeliveryFocusSnapshot snapshot;
    snapshot.nativeWayland = focus.nativeWayland;
    const AccessibleFocus& accessible = focus.accessible;
    // Without an accessible application the frontmost process is the only identity left. Its
    // safety is unavailable when even that is missing, and validate then refuses the paste.
    if (!accessible.applicationFound) {
        snapshot.processIdentifier = focus.frontmostProcess;
        snapshot.bundleIdentifier = focus.frontmostApplication;
        snapshot.safety = secureInput ? DeliveryFocusSafety::secure
                          : focus.frontmostProcess ? DeliveryFocusSafety::safe
                                                   : DeliveryFocusSafety::unavailable;
        return snapshot;
    }
    snapshot.processIdentifier = accessible.processIdentifier;
    // The application id and name are taken only along with a process, so a snapshot from this
    // branch never names an application without saying which process it is.
    if (accessible.processIdentifier) {
        snapshot.bundleIdentifier = focus.accessibleApplication;
        snapshot.applicationName = accessible.applicationName;
    }
    snapshot.safety = secureInput ? DeliveryFocusSafety::secure : DeliveryFocusSafety::safe;
    if (!accessible.element)
        return snapshot;

    snapshot.focusedElementAvailable = true;
    snapshot.element = accessible.element;
    snapshot.terminal = accessible.terminal;
    snapshot.role = accessible.role;
    snapshot.focusedElementFingerprint = accessible.element->fingerprint();
    // An element marked secure overrides the safe verdict given above, even when the desktop
    // reports no secure input. Nothing below lowers it again.
    if (accessible.secure)
        snapshot.safety = DeliveryFocusSafety::secure;
    const auto& selected = accessible.selectedText;
    // Selected text counts first and the range is the fallback. A range of length 0 with no text
    // gives knownEmpty, a range of length 3 gives knownSelection even though no text could be
    // read, and with neither the state stays unavailable.
    if (selected && !selected->isEmpty())
        snapshot.selectionState = TextSelectionState::knownSelection;
    else if (accessible.selectedRange)
        snapshot.selectionState = accessible.selectedRange->length != 0 ? TextSelectionState::knownSelection
                                                                        : TextSelectionState::knownEmpty;
    // The text is cut to the maximum but the fingerprint covers the whole selection, so two long
    // selections that differ only after the cut still compare as different.
    if (selected && !selected->isEmpty()) {
        snapshot.selectedText = GraphemeClusters::first(*selected, CapturedContext::maximumSelectedTextCharacters);
        snapshot.selectedTextFingerprint = CapturedContext::fingerprint(*selected);
    }
    if (accessible.value)
        snapshot.focusedValueFingerprint = CapturedContext::fingerprint(*accessible.value);
    snapshot.selectedRange = accessible.selectedRange;
    return snapshot;
}

// A process id in the capture must match, and so must an application id. A capture with a process
// alone is decided by that process, and one with neither matches nothing.
bool DeliveryFocus::matches(const DeliveryFocusSnapshot& snapshot, const CapturedContext& context)
{
    if (context.processIdentifier && snapshot.processIdentifier != context.processIdentifier)
        return false;
    if (!context.bundleIdentifier)
        return context.processIdentifier.has_value();
    return snapshot.bundleIdentifier && *snapshot.bundleIdentifier == *context.bundleIdentifier;
}

// Stricter than matches: both ids are compared as optionals, so an id present on one side only is
// a mismatch instead of a skipped test.
bool DeliveryFocus::matchesReceipt(const DeliveryFocusSnapshot& snapshot, const TextDeliveryReceipt& receipt)
{
    return snapshot.processIdentifier == receipt.context.processIdentifier
        && snapshot.bundleIdentifier == receipt.context.bundleIdentifier;
}

// Throws at the first check that fails, from the general to the particular. What the capture did
// not record is mostly not checked, but what it did record must be found again in the snapshot.
void DeliveryFocus::validate(const DeliveryFocusSnapshot& snapshot, const CapturedContext& context, bool replacingSelection)
{
    // Tested before any identity, so a secure field is reported as such even if the focus has also
    // moved to another application.
    if (snapshot.safety == DeliveryFocusSafety::secure)
        throw SovriError::secureField();
    if (snapshot.safety == DeliveryFocusSafety::unavailable)
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "无法确认当前输入框的安全状态"));
    if (!context.processIdentifier && !context.bundleIdentifier)
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "捕获上下文缺少输入应用身份"));
    if (context.processIdentifier && snapshot.processIdentifier != context.processIdentifier)
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "焦点已切换到其他应用，结果已保留在历史记录中"));
    if (context.bundleIdentifier && snapshot.bundleIdentifier != context.bundleIdentifier)
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "焦点已切换到其他应用，结果已保留在历史记录中"));
    // A capture without an element is held to the application checks alone, plus the selection
    // test below when replacing.
    if (context.focusedElementAvailable) {
        if (!snapshot.focusedElementAvailable)
            failSnapshot(QT_TRANSLATE_NOOP("Localizable", "无法确认当前输入框的焦点状态"));
        if (!context.focusedElementFingerprint || !snapshot.focusedElementFingerprint
            || *context.focusedElementFingerprint != *snapshot.focusedElementFingerprint)
            failSnapshot(QT_TRANSLATE_NOOP("Localizable", "当前输入框已变化，结果已保留在历史记录中"));
        // A value that was captured but can no longer be read fails too, because a nullopt differs
        // from any fingerprint.
        if (context.focusedValueFingerprint && snapshot.focusedValueFingerprint != context.focusedValueFingerprint)
            failSnapshot(QT_TRANSLATE_NOOP("Localizable", "当前输入内容已变化，结果已保留在历史记录中"));
        // Position counts as well as length: a caret captured at 12 and now at 13 is a change,
        // even with the same text in the field.
        if (context.selectedRange && snapshot.selectedRange != context.selectedRange)
            failSnapshot(QT_TRANSLATE_NOOP("Localizable", "当前光标或选区已变化，结果已保留在历史记录中"));
    }
    if (replacingSelection) {
        if (context.selectionState != TextSelectionState::knownSelection
            || snapshot.selectionState != TextSelectionState::knownSelection || !context.selectedText)
            failSnapshot(QT_TRANSLATE_NOOP("Localizable", "无法确认原选区，结果已保留在历史记录中"));
        // The fingerprint is preferred since it covers the full selection. The stored text, which
        // may be cut short, serves only for a capture without one.
        const bool same = context.selectedTextFingerprint
                              ? snapshot.selectedTextFingerprint == context.selectedTextFingerprint
                              : snapshot.selectedText == context.selectedText;
        if (!same)
            failSnapshot(QT_TRANSLATE_NOOP("Localizable", "原选区已变化，结果已保留在历史记录中"));
    }
}

// Unlike validate, a fingerprint missing on either side is a failure here: the element must be
// positively recognised.
void DeliveryFocus::validateReceiptField(const DeliveryFocusSnapshot& snapshot, const TextDeliveryReceipt& receipt)
{
    if (!matchesReceipt(snapshot, receipt))
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "焦点已切换，回执操作已停用"));
    if (snapshot.safety != DeliveryFocusSafety::safe || !snapshot.focusedElementAvailable)
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "无法确认当前输入框的安全状态"));
    if (!receipt.focusedElementFingerprint || !snapshot.focusedElementFingerprint
        || *receipt.focusedElementFingerprint != *snapshot.focusedElementFingerprint)
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "当前输入框已变化，回执操作已停用"));
}

// Adds the value to the field check, so any edit since the receipt was made stops the action.
void DeliveryFocus::validateForReceipt(const DeliveryFocusSnapshot& snapshot, const TextDeliveryReceipt& receipt)
{
    validateReceiptField(snapshot, receipt);
    if (!receipt.focusedValueFingerprint || !snapshot.focusedValueFingerprint
        || *receipt.focusedValueFingerprint != *snapshot.focusedValueFingerprint)
        failSnapshot(QT_TRANSLATE_NOOP("Localizable", "输入内容已经变化，回执操作已停用"));
}

}  // namespace sovri
