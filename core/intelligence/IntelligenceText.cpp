/*
 * Character tests and code-point ordering for text, written over QStringView so that only
 * trimmed() allocates a string.
 */
#include "core/intelligence/IntelligenceText.h"

#include <algorithm>

namespace sovri::intelligence {

bool isWhitespaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    // These control characters have general category Cc, so the category switch below would miss
    // them.
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespaceOrNewline(text.at(begin)))
        ++begin;
    // Stops at `begin`, so a text of nothing but white space gives the empty text.
    while (end > begin && isWhitespaceOrNewline(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

int compareCodePoints(QStringView a, QStringView b)
{
    // Surrogates sort above every other BMP unit once fixed up, which yields code-point order.
    const auto key = [](char16_t u) -> unsigned { return u >= 0xD800 && u <= 0xDFFF ? u + 0x2000u : (u >= 0xE000 ? u - 0x800u : u); };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned ka = key(a.at(i).unicode());
        const unsigned kb = key(b.at(i).unicode());
        // U+FFFD gets key 0xF7FD and the surrogate 0xD800 gets 0xF800, so U+FFFD sorts before
        // U+10000.
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace sovri::intelligence
