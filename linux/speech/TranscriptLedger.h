#pragma once

#include <QList>
#include <QString>

namespace sovri {

// The running transcript of one capture: pieces of recognised text keyed by the stretch of audio
// they cover. A volatile piece is replaced by any newer piece for the same stretch; a final piece
// only by a newer final one.
class TranscriptLedger {
public:
    struct Range {
        double start = 0;    // seconds from the start of the analysed audio
        double duration = 0; // seconds, never negative

        double end() const { return start + duration; }
        friend bool operator==(const Range &, const Range &) = default;
    };

    struct Segment {
        Range range;
        QString text; // trimmed, never empty
        bool isFinal = false;

        friend bool operator==(const Segment &, const Segment &) = default;
    };

    // Two zero-length stretches (or one) count as the same when they start less than this apart.
    static constexpr double zeroLengthTolerance = 0.05;

    static bool overlaps(const Range &a, const Range &b);
    // True when any scalar of the text is CJK (ideographs, kana, Hangul, full-width forms).
    static bool containsCJKText(QStringView text);

    // Removes the pieces the new one supersedes, then appends it unless its text is empty (an
    // empty final result only erases). The text is trimmed here; a negative duration counts as 0.
    void apply(const QString &text, Range range, bool isFinal);

    // The pieces in time order, joined with a space only between words of spaced scripts.
    QString transcript() const;

    // In order of arrival.
    const QList<Segment> &segments() const { return m_segments; }

    friend bool operator==(const TranscriptLedger &, const TranscriptLedger &) = default;

private:
    QList<Segment> m_segments;
};

} // namespace sovri
