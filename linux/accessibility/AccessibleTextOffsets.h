#pragma once

#include "core/model/capture/UTF16TextRange.h"

#include <QString>

#include <optional>
#include <utility>

namespace sovri {

// Accessibility offsets count code points; our ranges and cursor windows count UTF-16 units. Every
// conversion lands on a grapheme-cluster boundary, so that no range or window cuts a surrogate pair
// or a base letter from its combining marks.
class AccessibleTextOffsets {
public:
    // The UTF-16 offset of code point `codePoints` of `text`, clamped to 0 ... text.size().
    static qsizetype utf16Offset(const QString& text, qint64 codePoints);
    // The code-point offset of UTF-16 offset `units` (clamped).
    static qint64 codePointOffset(const QString& text, qsizetype units);

    // A code-point range [start, end) as a UTF-16 range widened to whole clusters; a caret moves back
    // to the boundary at or before it.
    static UTF16TextRange utf16Range(const QString& text, qint64 startCodePoints, qint64 endCodePoints);

    // Up to `before` units of `text` before `range` and up to `after` units after it, each shortened
    // to a cluster boundary; an empty side is absent. Without a range both are absent.
    static std::pair<std::optional<QString>, std::optional<QString>>
    textAround(const QString& text, const std::optional<UTF16TextRange>& range, qsizetype before, qsizetype after);
};

}  // namespace sovri
