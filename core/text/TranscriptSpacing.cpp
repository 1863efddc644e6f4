/*
 * Copies the text scalar by scalar and decides at each run of blanks whether one space replaces
 * it. The neighbours on both sides decide: a missing one or tight punctuation drops the run. "你好 ，
 * world" becomes "你好，world".
 */
#include "core/text/TranscriptSpacing.h"

#include "core/text/UnicodeText.h"

namespace sovri {

namespace {
bool isBlank(char32_t scalar)
{
    return scalar == U' ' || scalar == U'\t';
}
} // namespace

const QSet<char32_t> &TranscriptSpacing::tightPunctuation()
{
    // A function-local static is built once, safely under concurrent first use.
    static const QSet<char32_t> set = UnicodeText::scalarSet(u"，。！？；：、）】》」』…（【《「『");
    return set;
}

QString TranscriptSpacing::normalize(const QString &text)
{
    const QSet<char32_t> &tight = tightPunctuation();
    const QList<char32_t> scalars = UnicodeText::scalars(text);
    QString output;
    output.reserve(text.size());
    std::optional<char32_t> before;
    qsizetype i = 0;
    while (i < scalars.size()) {
        const char32_t scalar = scalars[i];
        if (!isBlank(scalar)) {
            UnicodeText::appendScalar(output, scalar);
            before = scalar;
            ++i;
            continue;
        }
        while (i < scalars.size() && isBlank(scalars[i]))
            ++i;
        // Nothing has been written yet, so this run is leading.
        if (!before)
            continue;
        if (tight.contains(*before))
            continue;
        if (i == scalars.size())
            continue;
        if (tight.contains(scalars[i]))
            continue;
        output.append(u' ');
        before = U' ';
    }
    // Blanks at the ends are already gone; this also takes line breaks there.
    return UnicodeText::trimmed(output);
}

} // namespace sovri
