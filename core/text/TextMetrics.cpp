/*
 * Counts words in mixed Chinese and Western text and turns word and second totals into the usage
 * figures. countWords goes through the text once by grapheme cluster, adding up ideographs and
 * closing a token at each separator. usageSummary totals the completed entries and hands the sums
 * to summary, which does the arithmetic.
 */
#include "core/text/TextMetrics.h"

#include "core/text/CharacterProperties.h"
#include "core/text/GraphemeClusters.h"

#include "core/text/UnicodeText.h"

#include <cmath>
#include <limits>

namespace sovri {

UsageSummary TextMetrics::summary(qint64 words, double seconds)
{
    UsageSummary result;
    result.totalWords = words;
    result.totalDuration = seconds;
    // 90 words in 40 seconds give 135 words per minute; fractions are cut off, not rounded.
    if (seconds > 0) {
        // Only absurd stored durations make the rate overflow; clamp rather than trap.
        const double rate = std::trunc(double(words) / seconds * 60.0);
        constexpr double limit = 9.2e18; // below 2^63, so the conversion is defined
        result.averageWordsPerMinute = rate >= limit ? std::numeric_limits<qint64>::max()
            : rate <= -limit                         ? std::numeric_limits<qint64>::min()
                                                     : qint64(rate);
    } else {
        result.averageWordsPerMinute = 0;
    }
    // 400 words would take 600 seconds to type; dictated in 200 seconds, they save 400.
    const double saved = double(words) / 40.0 * 60.0 - seconds;
    result.savedSeconds = saved > 0 ? saved : 0.0;
    return result;
}

UsageSummary TextMetrics::usageSummary(const QList<HistoryEntry> &entries)
{
    qint64 words = 0;
    double seconds = 0;
    for (const HistoryEntry &entry : entries) {
        if (entry.status != HistoryStatus::completed)
            continue;
        words += countWords(entry.finalText);
        seconds += entry.duration;
    }
    return summary(words, seconds);
}

bool TextMetrics::isIdeographScalar(char32_t scalar)
{
    return (scalar >= 0x3400 && scalar <= 0x4DBF) || (scalar >= 0x4E00 && scalar <= 0x9FFF)
        || (scalar >= 0xF900 && scalar <= 0xFAFF);
}

qint64 TextMetrics::countWords(const QString &text)
{
    qint64 ideographs = 0;
    qint64 tokens = 0;
    // State of the token being read.
    bool inToken = false;
    bool hasLetterOrNumber = false;
    bool hasOtherScalar = false;
    // A token of ideographs alone has no other scalar and adds nothing here, because its
    // ideographs are already counted one by one.
    const auto endToken = [&] {
        if (inToken && hasLetterOrNumber && hasOtherScalar)
            ++tokens;
        inToken = hasLetterOrNumber = hasOtherScalar = false;
    };

    GraphemeClusters::forEach(text, [&](qsizetype start, qsizetype length) {
        const QStringView character = QStringView(text).mid(start, length);
        qsizetype index = 0;
        // A character's class is that of its first scalar.
        const char32_t first = UnicodeText::nextScalar(character, index);
        const bool separator = CharacterProperties::isWhiteSpace(first) || CharacterProperties::isPunctuation(first);
        if (separator) {
            endToken();
        } else {
            inToken = true;
            if (CharacterProperties::isAlphabetic(first) || CharacterProperties::isNumeric(first))
                hasLetterOrNumber = true;
        }
        // Starts again from the first scalar. "用AI写3行" gives three ideographs and, having no
        // separator inside, one token: four words.
        for (index = 0; index < character.size();) {
            const char32_t scalar = UnicodeText::nextScalar(character, index);
            if (isIdeographScalar(scalar))
                ++ideographs;
            else if (!separator)
                hasOtherScalar = true;
        }
    });
    // Text that ends without a separator still has its last token open.
    endToken();
    return ideographs + tokens;
}

} // namespace sovri
