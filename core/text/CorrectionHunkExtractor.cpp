/*
 * Compares two texts through TextDiff and turns each changed stretch between unchanged segments
 * into one candidate correction. A candidate is trimmed at both ends, checked for plausibility and
 * stored with its surroundings from the final text. Positions are counted in grapheme clusters of
 * the final text, so the walk has to account for every segment, including those whose candidate is
 * rejected.
 */
#include "core/text/CorrectionHunkExtractor.h"

#include "core/text/CharacterProperties.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/TextDiff.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace sovri {

namespace {

bool isEdgeTrimmed(char32_t scalar)
{
    return CharacterProperties::isWhiteSpaceOrNewline(scalar) || CharacterProperties::isPunctuation(scalar);
}

bool isPlausible(const QString &original, const QString &corrected)
{
    // A pure insertion or deletion leaves one side empty, as does a change of punctuation alone;
    // neither is a replacement.
    if (original.isEmpty() || corrected.isEmpty())
        return false;
    const qsizetype originalLength = GraphemeClusters::count(original);
    const qsizetype correctedLength = GraphemeClusters::count(corrected);
    const qsizetype limit = CorrectionHunkExtractor::maximumSideCharacters;
    if (originalLength > limit || correctedLength > limit)
        return false;
    // A change in case or spacing only, such as "Open AI" to "openai", is not a correction.
    if (UnicodeText::canonicallyEqual(UnicodeText::lowercased(UnicodeText::removingWhiteSpace(original)),
                                      UnicodeText::lowercased(UnicodeText::removingWhiteSpace(corrected))))
        return false;
    // "的" to "得" is rejected because both are in the set. One function word against another kind
    // of character still passes.
    if (originalLength == 1 && correctedLength == 1) {
        const QSet<QString> &functionWords = CorrectionHunkExtractor::functionWordCharacters();
        return !(functionWords.contains(UnicodeText::canonical(original))
                 && functionWords.contains(UnicodeText::canonical(corrected)));
    }
    return true;
}

QString joined(const QStringList &characters, qsizetype begin, qsizetype end)
{
    // Clamps both ends, so callers may ask for context beyond the text: a run starting at 5 asks
    // for -35 to 5 and gets 0 to 5.
    QString text;
    for (qsizetype k = std::max<qsizetype>(begin, 0); k < std::min(end, characters.size()); ++k)
        text += characters[k];
    return text;
}

} // namespace

const QSet<QString> &CorrectionHunkExtractor::functionWordCharacters()
{
    static const QSet<QString> set = [] {
        QSet<QString> result;
        for (const QString &character : GraphemeClusters::split(QStringLiteral("的得地他她它在再做作那哪吗嘛呢了着和跟与及把给被让就也都是有这个")))
            result.insert(character);
        return result;
    }();
    return set;
}

QString CorrectionHunkExtractor::edgeTrimmed(const QString &text)
{
    QStringView view(text);
    qsizetype start = 0;
    qsizetype end = view.size();
    while (start < end) {
        // The scalar is read through a copy of the offset; start moves only once the scalar proves
        // trimmable. Stepping by scalar keeps surrogate pairs whole.
        qsizetype next = start;
        if (!isEdgeTrimmed(UnicodeText::nextScalar(view, next)))
            break;
        start = next;
    }
    while (end > start) {
        qsizetype previous = end;
        if (!isEdgeTrimmed(UnicodeText::previousScalar(view, previous)))
            break;
        end = previous;
    }
    return text.mid(start, end - start);
}

QList<CorrectionHunk> CorrectionHunkExtractor::hunks(const QString &raw, const QString &final)
{
    using Kind = TextDiff::Segment::Kind;
    const QList<TextDiff::Segment> segments = TextDiff::segments(raw, final);
    QList<CorrectionHunk> result;
    if (segments.isEmpty())
        return result;
    const QStringList finalCharacters = GraphemeClusters::split(final);

    qsizetype position = 0;
    qsizetype k = 0;
    while (k < segments.size()) {
        if (segments[k].kind == Kind::same) {
            // Only unchanged and added text moves the position, since removed text does not occur
            // in the final text.
            position += GraphemeClusters::count(segments[k].text);
            ++k;
            continue;
        }
        QString original;
        QString corrected;
        // Gathers neighbouring removed and added segments into one run, whichever comes first, so
        // a replacement yields one hunk and not two halves.
        for (; k < segments.size() && segments[k].kind != Kind::same; ++k) {
            if (segments[k].kind == Kind::removed)
                original += segments[k].text;
            else
                corrected += segments[k].text;
        }
        const qsizetype start = position;
        const qsizetype end = start + GraphemeClusters::count(corrected);
        // Must happen before the plausibility check can skip the run, or every later context would
        // be taken from the wrong place.
        position = end;

        const QString trimmedOriginal = edgeTrimmed(original);
        const QString trimmedCorrected = edgeTrimmed(corrected);
        if (!isPlausible(trimmedOriginal, trimmedCorrected))
            continue;
        // For a run of 3 characters at 12, the context is 0 to 12 and 15 to 55, each cut at the
        // ends of the text. The offsets are those of the run before trimming.
        result.append({trimmedOriginal, trimmedCorrected, joined(finalCharacters, start - contextCharacters, start),
                       joined(finalCharacters, end, end + contextCharacters)});
    }
    return result;
}

} // namespace sovri
