/*
 * Computes a character diff in stages, from cheap to costly. Both texts are split into grapheme
 * clusters and each cluster becomes an integer key, so later steps compare integers. The common
 * prefix and suffix are cut off, and a longest-common-subsequence table is built for the middle
 * alone, then walked forwards to emit pieces. Two long texts, or a middle too large for the table,
 * give one removed and one inserted piece instead.
 */
#include "core/text/TextDiff.h"

#include "core/text/GraphemeClusters.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace sovri {

namespace {

// The characters of a text, each with a small integer that is equal exactly for canonically
// equivalent characters, so the table compares integers instead of normalising strings.
struct Characters {
    QStringList text;
    std::vector<int> keys;
};

// Both texts must go through the same `keys` map, since a key is the map's size at first sight:
// after "ab" gives 0 and 1, "bc" gives 1 and 2.
void assignKeys(Characters &result, QHash<QString, int> &keys)
{
    result.keys.reserve(size_t(result.text.size()));
    for (const QString &character : std::as_const(result.text)) {
        const QString canonical = character.normalized(QString::NormalizationForm_C);
        const auto found = keys.constFind(canonical);
        if (found != keys.cend()) {
            result.keys.push_back(found.value());
        } else {
            const int key = int(keys.size());
            keys.insert(canonical, key);
            result.keys.push_back(key);
        }
    }
}

// Joins neighbouring pieces of one kind and drops empty ones, so callers may add character by
// character or pass empty ranges.
class Builder {
public:
    void add(TextDiff::Segment::Kind kind, const QString &text)
    {
        if (text.isEmpty())
            return;
        if (!segments.isEmpty() && segments.back().kind == kind)
            segments.back().text += text;
        else
            segments.append({kind, text});
    }
    void add(TextDiff::Segment::Kind kind, const QStringList &characters, qsizetype begin, qsizetype end)
    {
        QString text;
        for (qsizetype k = begin; k < end; ++k)
            text += characters[k];
        add(kind, text);
    }

    QList<TextDiff::Segment> segments;
};

} // namespace

QList<TextDiff::Segment> TextDiff::segments(const QString &from, const QString &to)
{
    using Kind = Segment::Kind;
    Characters a{GraphemeClusters::split(from), {}};
    Characters b{GraphemeClusters::split(to), {}};
    const qsizetype m = a.text.size();
    const qsizetype n = b.text.size();

    Builder out;
    if (m > fastPathCharacters && n > fastPathCharacters) {
        out.add(Kind::removed, from);
        out.add(Kind::inserted, to);
        return out.segments;
    }
    QHash<QString, int> keys;
    assignKeys(a, keys);
    assignKeys(b, keys);

    qsizetype p = 0;
    while (p < m && p < n && a.keys[size_t(p)] == b.keys[size_t(p)])
        ++p;
    qsizetype s = 0;
    // The bound keeps the suffix off the prefix: for "aa" and "aaa", p is 2 and s stays 0, leaving
    // one inserted "a".
    while (s < std::min(m, n) - p && a.keys[size_t(m - 1 - s)] == b.keys[size_t(n - 1 - s)])
        ++s;

    out.add(Kind::same, a.text, 0, p);

    const qsizetype mm = m - s - p;
    const qsizetype nn = n - s - p;
    if (qint64(mm) * qint64(nn) > maximumTableCells) {
        out.add(Kind::removed, a.text, p, m - s);
        out.add(Kind::inserted, b.text, p, n - s);
    } else if (mm == 0 || nn == 0) {
        out.add(Kind::removed, a.text, p, m - s);
        out.add(Kind::inserted, b.text, p, n - s);
    } else {
        // table[d][f]: length of the longest common subsequence of A'[d...] and B'[f...].
        const size_t width = size_t(nn) + 1;
        // The extra row and column stay zero and stand for an exhausted side, so the fill below
        // needs no bounds checks.
        std::vector<qint32> table((size_t(mm) + 1) * width, 0);
        const auto cell = [&](qsizetype d, qsizetype f) -> qint32 & { return table[size_t(d) * width + size_t(f)]; };
        const int *ka = a.keys.data() + p;
        const int *kb = b.keys.data() + p;
        for (qsizetype d = mm - 1; d >= 0; --d) {
            for (qsizetype f = nn - 1; f >= 0; --f) {
                if (ka[d] == kb[f])
                    cell(d, f) = cell(d + 1, f + 1) + 1;
                else
                    cell(d, f) = std::max(cell(d + 1, f), cell(d, f + 1));
            }
        }
        qsizetype j = 0;
        qsizetype i = 0;
        while (j < mm && i < nn) {
            if (ka[j] == kb[i]) {
                out.add(Kind::same, a.text[p + j]);
                ++j;
                ++i;
            } else if (cell(j + 1, i) < cell(j, i + 1)) {
                out.add(Kind::inserted, b.text[p + i]);
                ++i;
            } else {
                // A tie removes first: "ab" to "ba" gives removed "a", same "b", inserted "a".
                out.add(Kind::removed, a.text[p + j]);
                ++j;
            }
        }
        // The walk stops when one side runs out, so at most one of these two ranges holds text.
        out.add(Kind::removed, a.text, p + j, m - s);
        out.add(Kind::inserted, b.text, p + i, n - s);
    }

    out.add(Kind::same, a.text, m - s, m);
    return out.segments;
}

} // namespace sovri
