#include "linux/accessibility/AccessibilityContextService.h"

#include "core/text/GraphemeClusters.h"
#include "linux/accessibility/AccessibleTextOffsets.h"
#include "linux/accessibility/AtSpiWorker.h"

namespace sovri {

namespace {

TextSelectionState selectionState(const std::optional<QString>& text, const std::optional<UTF16TextRange>& range)
{
    if (text && !text->isEmpty())
        return TextSelectionState::knownSelection;
    if (!range)
        return TextSelectionState::unavailable;
    return range->length != 0 ? TextSelectionState::knownSelection : TextSelectionState::knownEmpty;
}

std::optional<ScreenRect> bottomLeftFrame(const DesktopFocus& focus)
{
    const auto frame = focus.accessible.frame ? focus.accessible.frame : focus.accessible.windowFrame;
    if (!frame || !focus.rootHeight)
        return std::nullopt;
    return ScreenRect {frame->x, *focus.rootHeight - frame->y - frame->height, frame->width, frame->height};
}

}  // namespace

AccessibilityContextService::AccessibilityContextService(std::function<bool()> secureInput)
    : m_secureInput(std::move(secureInput))
{
}

QCoro::Task<CapturedContext> AccessibilityContextService::captureCurrentContext()
{
    const bool secure = m_secureInput();
    auto read = [] { return DesktopFocus::read(true); };
    DesktopFocus focus = co_await AtSpiWorker::shared().run(std::move(read));
    focus.readOwnFocus(true);
    CapturedContext captured = context(focus, secure);
    co_return captured;
}

CapturedContext AccessibilityContextService::context(const DesktopFocus& focus, bool secureInput)
{
    CapturedContext context;
    // The desktop entry's name first: the one the catalog lists the same id under.
    context.applicationName = focus.frontmostEntryName.value_or(focus.frontmostName.value_or(QStringLiteral("Unknown")));
    context.processIdentifier = focus.frontmostProcess;
    context.bundleIdentifier = focus.frontmostApplication;
    context.isSecureField = secureInput;
    context.selectionState = TextSelectionState::unavailable;
    const AccessibleFocus& accessible = focus.accessible;
    if (!accessible.applicationFound)
        return context;
    if (accessible.processIdentifier) {
        context.processIdentifier = accessible.processIdentifier;
        if (focus.accessibleEntryName)
            context.applicationName = *focus.accessibleEntryName;
        else if (accessible.applicationName)
            context.applicationName = *accessible.applicationName;
        if (focus.accessibleApplication)
            context.bundleIdentifier = focus.accessibleApplication;
    }
    context.windowTitle = accessible.windowTitle;
    if (!accessible.element)
        return context;

    context.focusedElementAvailable = true;
    context.role = accessible.role;
    context.focusedElementScreenFrame = bottomLeftFrame(focus);
    if (secureInput || accessible.secure) {
        context.isSecureField = true;
        return context;
    }
    context.focusedElementFingerprint = accessible.element->fingerprint();
    context.selectionState = selectionState(accessible.selectedText, accessible.selectedRange);
    if (accessible.selectedText)
        context.setSelection(*accessible.selectedText);
    context.selectedRange = accessible.selectedRange;
    if (accessible.value) {
        const QString& value = *accessible.value;
        std::tie(context.cursorBefore, context.cursorAfter) =
            AccessibleTextOffsets::textAround(value, accessible.selectedRange, cursorContextBefore, cursorContextAfter);
        const QString kept = GraphemeClusters::first(value, maximumFocusedTextCharacters);
        if (!kept.isEmpty())
            context.focusedText = kept;
        context.focusedValueFingerprint = CapturedContext::fingerprint(value);
    }
    return context;
}

}  // namespace sovri
