/*
 * Converts between code-point and UTF-16 offsets by walking the text, then snaps the results to
 * grapheme-cluster boundaries. Ranges grow outwards to whole clusters, while the windows around a
 * range shrink inwards. The functions keep no state, and each call scans the text afresh.
 */
#include "linux/accessibility/AccessibleTextOffsets.h"

#include "core/text/GraphemeClusters.h"

#include <algorithm>

namespace sovri {

namespace {

// The cluster boundary at or before / at or after `offset`.
qsizetype boundaryAtOrBefore(const QList<qsizetype>& boundaries, qsizetype offset)
{
    // upper_bound finds the first boundary past the offset, so the one before it is the answer:
    // with boundaries 0, 2, 3 and offset 1 it stops at 2 and gives 0.
    auto it = std::upper_bound(boundaries.begin(), boundaries.end(), offset);
    return it == boundaries.begin() ? 0 : *(it - 1);
}

// The list must hold at least one boundary, because an offset past the end falls back to the last.
qsizetype boundaryAtOrAfter(const QList<qsizetype>& boundaries, qsizetype offset)
{
    auto it = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
    return it == boundaries.end() ? boundaries.last() : *it;
}

}  // namespace

qsizetype AccessibleTextOffsets::utf16Offset(const QString& text, qint64 codePoints)
{
    qsizetype units = 0;
    // In "a😀b" two code points make 1 + 2 = 3 units. A lone surrogate counts as one, and a
    // negative count gives 0.
    for (qint64 i = 0; i < codePoints && units < text.size(); ++i)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
    return units;
}

qint64 AccessibleTextOffsets::codePointOffset(const QString& text, qsizetype units)
{
    units = std::clamp<qsizetype>(units, 0, text.size());
    qint64 codePoints = 0;
    // An offset inside a surrogate pair counts the whole pair.
    for (qsizetype i = 0; i < units; ++codePoints)
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return codePoints;
}

UTF16TextRange AccessibleTextOffsets::utf16Range(const QString& text, qint64 startCodePoints, qint64 endCodePoints)
{
    if (endCodePoints < startCodePoints)
        std::swap(startCodePoints, endCodePoints);
    const QList<qsizetype> boundaries = GraphemeClusters::boundaries(text);
    const qsizetype start = boundaryAtOrBefore(boundaries, utf16Offset(text, startCodePoints));
    // A caret returns before the end is widened, or it would select the cluster it stands in.
    if (endCodePoints == startCodePoints)
        return UTF16TextRange(start, 0);
    const qsizetype end = boundaryAtOrAfter(boundaries, utf16Offset(text, endCodePoints));
    return UTF16TextRange(start, end - start);
}

std::pair<std::optional<QString>, std::optional<QString>>
AccessibleTextOffsets::textAround(const QString& text, const std::optional<UTF16TextRange>& range, qsizetype before,
                                  qsizetype after)
{
    if (!range)
        return {};
    const qsizetype length = text.size();
    const qsizetype start = std::clamp<qsizetype>(range->location, 0, length);
    const qsizetype selected = std::clamp<qsizetype>(range->length, 0, length - start);
    const qsizetype end = start + selected;
    const QList<qsizetype> boundaries = GraphemeClusters::boundaries(text);
    std::pair<std::optional<QString>, std::optional<QString>> result;
    // Each window may come out shorter than its limit, never longer, and never cuts a cluster.
    const qsizetype from = boundaryAtOrAfter(boundaries, start - std::min(start, before));
    // If the limit falls inside the cluster next to the range, `from` reaches `start` and this
    // side stays absent.
    if (from < start)
        result.first = text.mid(from, start - from);
    const qsizetype to = boundaryAtOrBefore(boundaries, end + std::min(length - end, after));
    if (to > end)
        result.second = text.mid(end, to - end);
    return result;
}

}  // namespace sovri
