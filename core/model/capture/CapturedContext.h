#pragma once

#include "core/model/Json.h"
#include "core/model/capture/ScreenRect.h"
#include "core/model/capture/UTF16TextRange.h"

#include <QString>

#include <optional>

namespace sovri {

// What is known about the selection of the focused element: a bare caret, a selection, or nothing.
enum class TextSelectionState { knownEmpty, knownSelection, unavailable };

// The focused application and element, taken when a capture starts. Build it with designated
// initialisers; a `selectionState` left out is derived from `selectedText`. The record stores what
// it is given: cutting the selection is `setSelection`'s job, and decoding checks no limit.
struct CapturedContext {
    // The longest selection kept, in user-perceived characters.
    static constexpr qsizetype maximumSelectedTextCharacters = 4096;

    QString applicationName{};
    std::optional<qint32> processIdentifier{};
    std::optional<QString> bundleIdentifier{};
    std::optional<QString> windowTitle{};
    std::optional<QString> selectedText{};  // absent rather than empty when nothing is selected
    bool selectedTextWasTruncated = false;
    std::optional<qint64> selectedTextFingerprint{};  // of the whole selection, before any cut
    TextSelectionState selectionState = derivedSelectionState(selectedText);
    std::optional<QString> focusedText{};
    std::optional<QString> cursorBefore{};
    std::optional<QString> cursorAfter{};
    std::optional<QString> role{};
    std::optional<QString> subrole{};
    bool isSecureField = false;  // nothing may be read from or delivered into it
    bool focusedElementAvailable = false;
    std::optional<qint64> focusedElementFingerprint{};
    std::optional<qint64> focusedValueFingerprint{};
    std::optional<UTF16TextRange> selectedRange{};
    std::optional<ScreenRect> focusedElementScreenFrame{};

    // A non-empty selected text gives knownSelection, anything else unavailable; never knownEmpty.
    static TextSelectionState derivedSelectionState(const std::optional<QString>& selectedText);

    // A hash of `text` that is stable within this run only: fingerprints are compared with others
    // taken in the same run and mean nothing across runs.
    static qint64 fingerprint(QStringView text);

    // Records a selection read from the focused element: at most the first
    // maximumSelectedTextCharacters clusters in `selectedText` (never cutting one), whether it was cut,
    // and the fingerprint of the whole. An empty selection leaves the three absent/false. The
    // selection state is the caller's to set.
    void setSelection(const QString& wholeSelection);

    friend bool operator==(const CapturedContext&, const CapturedContext&) = default;
};

size_t qHash(const CapturedContext& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const CapturedContext& value);
// Tolerant: only `applicationName` and `isSecureField` are required; the two flags read missing or
// null as false, the selection state is derived when missing or null. Wrong types still fail.
template<> CapturedContext decode<CapturedContext>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::TextSelectionState, {sovri::TextSelectionState::knownEmpty, "knownEmpty"},
                {sovri::TextSelectionState::knownSelection, "knownSelection"},
                {sovri::TextSelectionState::unavailable, "unavailable"})
