/*
 * Keeps recognised pieces by time range and joins them into one text. apply() removes what a new
 * piece supersedes, using overlaps(), and appends it in order of arrival. transcript() sorts a
 * copy by time, so the stored order stays as it was.
 */
#include "linux/speech/TranscriptLedger.h"

#include "core/text/CharacterProperties.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace sovri {

namespace {

bool inCJKRange(char32_t scalar)
{
    return (scalar >= 0x2E80 && scalar <= 0x9FFF) || (scalar >= 0xAC00 && scalar <= 0xD7AF)
        || (scalar >= 0xF900 && scalar <= 0xFAFF) || (scalar >= 0xFF00 && scalar <= 0xFFEF);
}

bool isWhiteSpaceCharacter(const QString &character)
{
    const auto first = UnicodeText::firstScalar(character);
    return first && CharacterProperties::isWhiteSpaceOrNewline(*first);
}

bool needsNoSpace(const QString &before, const QString &after)
{
    static const QStringList closing = GraphemeClusters::split(QStringLiteral(",.;:!?%)]}，。！？；：、）】》」』"));
    static const QStringList opening = GraphemeClusters::split(QStringLiteral("([{（【《「『"));
    return isWhiteSpaceCharacter(before) || isWhiteSpaceCharacter(after) || closing.contains(after)
        || opening.contains(before)
        || (TranscriptLedger::containsCJKText(before) && TranscriptLedger::containsCJKText(after));
}

} // namespace

bool TranscriptLedger::overlaps(const Range &a, const Range &b)
{
    // The interval test below is false for two empty ranges at the same start, so empty ones are
    // matched by their starts alone.
    if (a.duration == 0 || b.duration == 0)
        return std::abs(a.start - b.start) < zeroLengthTolerance;
    // Strict comparisons let neighbours touch: 0 to 1 and 1 to 2 do not overlap, so neither erases
    // the other.
    return a.start < b.end() && b.start < a.end();
}

bool TranscriptLedger::containsCJKText(QStringView text)
{
    const QList<char32_t> scalars = UnicodeText::scalars(text);
    return std::any_of(scalars.begin(), scalars.end(), inCJKRange);
}

void TranscriptLedger::apply(const QString &text, Range range, bool isFinal)
{
    // A NaN start would make each overlap test false and break the ordering transcript() sorts by.
    if (!std::isfinite(range.start))
        range.start = 0;
    if (!std::isfinite(range.duration) || range.duration < 0)
        range.duration = 0;
    m_segments.removeIf([&](const Segment &segment) {
        // A volatile piece leaves overlapping finals in place.
        return (isFinal || !segment.isFinal) && overlaps(segment.range, range);
    });
    const QString trimmed = UnicodeText::trimmed(text);
    if (!trimmed.isEmpty())
        m_segments.append(Segment{range, trimmed, isFinal});
}

QString TranscriptLedger::transcript() const
{
    QList<Segment> sorted = m_segments;
    // Stable, so pieces with equal ranges keep their order of arrival.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Segment &a, const Segment &b) {
        if (a.range.start != b.range.start)
            return a.range.start < b.range.start;
        return a.range.duration < b.range.duration;
    });
    QString result;
    for (const Segment &segment : sorted) {
        if (!result.isEmpty()) {
            const QString last = GraphemeClusters::last(result, 1);
            const QString first = GraphemeClusters::first(segment.text, 1);
            if (!needsNoSpace(last, first))
                result.append(QLatin1Char(' '));
        }
        result.append(segment.text);
    }
    return result;
}

} // namespace sovri
