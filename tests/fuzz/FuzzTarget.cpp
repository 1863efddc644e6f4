/*
 * Prints a broken property with its place in the source before aborting, and turns raw input bytes
 * into the UTF-8 or UTF-16 text that targets feed to the code they exercise.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sovri::fuzz {

void fail(const char* property, const char* file, int line)
{
    std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", property, file, line);
    std::abort();
}

QString utf8Text(QByteArrayView input)
{
    return QString::fromUtf8(input);
}

QString utf16Text(QByteArrayView input)
{
    // Five bytes give two units; the copy goes through memcpy because the input need not be
    // aligned for char16_t.
    QString text(input.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), input.data(), size_t(text.size()) * sizeof(char16_t));
    return text;
}

bool isWellFormed(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A pair is stepped over whole, so a surrogate that reaches the next branch stands alone.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

}  // namespace sovri::fuzz
