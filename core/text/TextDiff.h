#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace sovri {

// Character diff of two texts: an ordered list of same / removed / inserted pieces, over
// user-perceived characters compared by canonical equivalence.
class TextDiff {
public:
    struct Segment {
        enum class Kind { same, removed, inserted };

        Kind kind = Kind::same;
        // Never empty: same and removed text comes from `from`, inserted text from `to`.
        QString text;

        friend bool operator==(const Segment &, const Segment &) = default;
    };

    // Past this many characters on both sides the answer is the coarse removed/inserted pair.
    static constexpr qsizetype fastPathCharacters = 2000;
    // Largest m' × n' for which the longest-common-subsequence table is built (about 16 MB).
    static constexpr qint64 maximumTableCells = 4'000'000;

    static QList<Segment> segments(const QString &from, const QString &to);
};

} // namespace sovri
