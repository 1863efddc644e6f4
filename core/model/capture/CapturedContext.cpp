/*
 * Records the selection of a captured context, hashes the record and converts it to and from JSON.
 * setSelection() cuts a long selection but fingerprints the whole of it, so the two fields
 * describe different lengths of text. Decoding goes straight into the fields: it neither cuts the
 * text again nor recomputes a fingerprint. The selection state is derived from the selected text
 * when the stored form has none.
 */
#include "core/model/capture/CapturedContext.h"

#include "core/model/Hashing.h"
#include "core/text/GraphemeClusters.h"

namespace sovri {

// An empty text cannot show whether there is a bare caret or the selection could not be read, so
// both give unavailable.
TextSelectionState CapturedContext::derivedSelectionState(const std::optional<QString>& selectedText)
{
    return selectedText && !selectedText->isEmpty() ? TextSelectionState::knownSelection
                                                    : TextSelectionState::unavailable;
}

// The hash goes through an unsigned 64-bit value into a signed one, so a fingerprint may be
// negative; compare it for equality and read nothing into its size or sign.
qint64 CapturedContext::fingerprint(QStringView text)
{
    // The process-wide seed is random per run unless QT_HASH_SEED pins it.
    return static_cast<qint64>(quint64(qHash(text, QHashSeed::globalSeed())));
}

void CapturedContext::setSelection(const QString& wholeSelection)
{
    // Clears all three fields so that a context used again keeps nothing of an earlier selection.
    if (wholeSelection.isEmpty()) {
        selectedText.reset();
        selectedTextWasTruncated = false;
        selectedTextFingerprint.reset();
        return;
    }
    // Walk no further than one cluster past the limit: a selection can be a whole document.
    qsizetype clusters = 0;
    // Measured in UTF-16 units, while the limit counts clusters. It starts at the full length,
    // which stays right when the limit is not passed.
    qsizetype keptLength = wholeSelection.size();
    bool truncated = false;
    GraphemeClusters::forEach(wholeSelection, [&](qsizetype start, qsizetype) {
        // Tested before counting, so a selection of exactly 4096 clusters is kept whole. With 5000
        // plain letters, the call for the 4097th finds clusters at 4096, sets keptLength to its
        // start, 4096, and ends the walk. Cutting at the start of a cluster keeps the one before
        // it intact.
        if (clusters == maximumSelectedTextCharacters) {
            keptLength = start;
            truncated = true;
            return false;
        }
        ++clusters;
        return true;
    });
    selectedText = truncated ? wholeSelection.left(keptLength) : wholeSelection;
    selectedTextWasTruncated = truncated;
    // Taken from the whole text, so that selections sharing their first 4096 clusters but
    // differing later can still be told apart.
    selectedTextFingerprint = fingerprint(wholeSelection);
}

size_t qHash(const CapturedContext& value, size_t seed)
{
    // Lists all 19 fields that the defaulted equality compares; a field added to the record
    // belongs here and in both JSON functions.
    return hashing::all(seed, value.applicationName, value.processIdentifier, value.bundleIdentifier,
                        value.windowTitle, value.selectedText, value.selectedTextWasTruncated,
                        value.selectedTextFingerprint, value.selectionState, value.focusedText,
                        value.cursorBefore, value.cursorAfter, value.role, value.subrole, value.isSecureField,
                        value.focusedElementAvailable, value.focusedElementFingerprint,
                        value.focusedValueFingerprint, value.selectedRange, value.focusedElementScreenFrame);
}

namespace json {

template<> QJsonValue encode(const CapturedContext& value)
{
    return ObjectWriter()
        .set(QStringLiteral("applicationName"), value.applicationName)
        .setOptional(QStringLiteral("processIdentifier"), value.processIdentifier)
        .setOptional(QStringLiteral("bundleIdentifier"), value.bundleIdentifier)
        .setOptional(QStringLiteral("windowTitle"), value.windowTitle)
        .setOptional(QStringLiteral("selectedText"), value.selectedText)
        .set(QStringLiteral("selectedTextWasTruncated"), value.selectedTextWasTruncated)
        .setOptional(QStringLiteral("selectedTextFingerprint"), value.selectedTextFingerprint)
        .set(QStringLiteral("selectionState"), value.selectionState)
        .setOptional(QStringLiteral("focusedText"), value.focusedText)
        .setOptional(QStringLiteral("cursorBefore"), value.cursorBefore)
        .setOptional(QStringLiteral("cursorAfter"), value.cursorAfter)
        .setOptional(QStringLiteral("role"), value.role)
        .setOptional(QStringLiteral("subrole"), value.subrole)
        .set(QStringLiteral("isSecureField"), value.isSecureField)
        .set(QStringLiteral("focusedElementAvailable"), value.focusedElementAvailable)
        .setOptional(QStringLiteral("focusedElementFingerprint"), value.focusedElementFingerprint)
        .setOptional(QStringLiteral("focusedValueFingerprint"), value.focusedValueFingerprint)
        .setOptional(QStringLiteral("selectedRange"), value.selectedRange)
        .setOptional(QStringLiteral("focusedElementScreenFrame"), value.focusedElementScreenFrame);
}

// Fields missing from a tolerant read end up absent or false, so older or shorter documents load
// as long as the two required fields are there.
template<> CapturedContext decode<CapturedContext>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    CapturedContext context;
    context.applicationName = reader.required<QString>(QStringLiteral("applicationName"));
    context.processIdentifier = reader.optional<qint32>(QStringLiteral("processIdentifier"));
    context.bundleIdentifier = reader.optional<QString>(QStringLiteral("bundleIdentifier"));
    context.windowTitle = reader.optional<QString>(QStringLiteral("windowTitle"));
    context.selectedText = reader.optional<QString>(QStringLiteral("selectedText"));
    context.selectedTextWasTruncated = reader.optional<bool>(QStringLiteral("selectedTextWasTruncated"), false);
    // A fingerprint read back keeps its number, but it matches new ones only if the hash seed is
    // the same as when it was taken.
    context.selectedTextFingerprint = reader.optional<qint64>(QStringLiteral("selectedTextFingerprint"));
    // Must follow the read of selectedText, which the fallback inspects; placed earlier, it would
    // see no text and yield unavailable. A stored state wins even if it disagrees with the text.
    context.selectionState = reader.optional<TextSelectionState>(QStringLiteral("selectionState"))
                                 .value_or(CapturedContext::derivedSelectionState(context.selectedText));
    context.focusedText = reader.optional<QString>(QStringLiteral("focusedText"));
    context.cursorBefore = reader.optional<QString>(QStringLiteral("cursorBefore"));
    context.cursorAfter = reader.optional<QString>(QStringLiteral("cursorAfter"));
    context.role = reader.optional<QString>(QStringLiteral("role"));
    context.subrole = reader.optional<QString>(QStringLiteral("subrole"));
    // Present and not null, unlike the other flag.
    context.isSecureField = reader.required<bool>(QStringLiteral("isSecureField"));
    context.focusedElementAvailable = reader.optional<bool>(QStringLiteral("focusedElementAvailable"), false);
    context.focusedElementFingerprint = reader.optional<qint64>(QStringLiteral("focusedElementFingerprint"));
    context.focusedValueFingerprint = reader.optional<qint64>(QStringLiteral("focusedValueFingerprint"));
    context.selectedRange = reader.optional<UTF16TextRange>(QStringLiteral("selectedRange"));
    context.focusedElementScreenFrame = reader.optional<ScreenRect>(QStringLiteral("focusedElementScreenFrame"));
    return context;
}

}  // namespace json
}  // namespace sovri
