#pragma once

namespace sovri {

// Unicode character properties of one scalar, read from ICU. QChar's predicates differ from the
// Unicode properties (QChar::isSpace, for one, is not White_Space), so the text rules use these.
class CharacterProperties {
public:
    // The White_Space property.
    static bool isWhiteSpace(char32_t scalar);
    // The white-space-and-newline class used for trimming: space separators (Zs), tab,
    // U+000A to U+000D, U+0085, U+2028 and U+2029.
    static bool isWhiteSpaceOrNewline(char32_t scalar);
    // Line breaks: U+000A to U+000D, U+0085, U+2028 and U+2029.
    static bool isNewline(char32_t scalar);
    // General category P (Pc, Pd, Ps, Pe, Pi, Pf, Po).
    static bool isPunctuation(char32_t scalar);
    // The Alphabetic property (letters, ideographs, kana, Hangul).
    static bool isAlphabetic(char32_t scalar);
    // Any numeric type (decimal digits of every script and other characters with a numeric value).
    static bool isNumeric(char32_t scalar);
};

} // namespace sovri
