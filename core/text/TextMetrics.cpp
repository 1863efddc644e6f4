#include "core/text/TextMetrics.h"

#include "core/text/CharacterProperties.h"
#include "core/text/GraphemeClusters.h"

#include "core/text/UnicodeText.h"

namespace sovri {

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
        for (index = 0; index < character.size();) {
            const char32_t scalar = UnicodeText::nextScalar(character, index);
            if (isIdeographScalar(scalar))
                ++ideographs;
            else if (!separator)
                hasOtherScalar = true;
        }
    });
    endToken();
    return ideographs + tokens;
}

} // namespace sovri
