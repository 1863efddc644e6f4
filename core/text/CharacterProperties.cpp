/*
 * Answers each question about a scalar from ICU's property data, except line breaks, which are a
 * fixed list. The functions keep no state.
 */
#include "core/text/CharacterProperties.h"

#include <unicode/uchar.h>

namespace sovri {

bool CharacterProperties::isWhiteSpace(char32_t scalar)
{
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE);
}

bool CharacterProperties::isNewline(char32_t scalar)
{
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool CharacterProperties::isWhiteSpaceOrNewline(char32_t scalar)
{
    // Tab is a control character, not a space separator, so it needs its own test.
    return scalar == 0x09 || isNewline(scalar) || u_charType(UChar32(scalar)) == U_SPACE_SEPARATOR;
}

bool CharacterProperties::isPunctuation(char32_t scalar)
{
    // The mask turns the category into one bit, so a single AND tests all punctuation categories.
    return (U_GET_GC_MASK(UChar32(scalar)) & U_GC_P_MASK) != 0;
}

bool CharacterProperties::isAlphabetic(char32_t scalar)
{
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_ALPHABETIC);
}

bool CharacterProperties::isNumeric(char32_t scalar)
{
    // Accepts "½" as well as "5".
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace sovri
