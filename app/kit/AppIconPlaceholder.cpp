/*
 * Derives a repeatable colour and a one-character label from a name alone, keeping no state
 * between calls.
 */
#include "app/kit/AppIconPlaceholder.h"

#include <QTextBoundaryFinder>

namespace sovri {
namespace {

// White space other than line breaks: spaces, tabs and the other space separators.
bool isTrimmed(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

}  // namespace

QColor appIconPlaceholderColor(const QString& name)
{
    // Unsigned arithmetic wraps on long names. "A" gives 5381 * 33 + 65 = 177638, hence hue 158 of
    // 360; an empty name gives hue 341.
    quint64 hash = 5381;
    for (const char byte : name.toUtf8())
        hash = hash * 33 + quint64(static_cast<unsigned char>(byte));
    return QColor::fromHsvF(float(hash % 360) / 360.0f, 0.5f, 0.62f, 1.0f);
}

QString appIconPlaceholderInitial(const QString& name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isTrimmed(name[begin]))
        ++begin;
    while (end > begin && isTrimmed(name[end - 1]))
        --end;
    if (begin == end)
        return QStringLiteral("?");
    const QString trimmed = name.mid(begin, end - begin);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    // Cutting at a grapheme boundary keeps surrogate pairs and combining marks together.
    const qsizetype next = graphemes.toNextBoundary();
    return trimmed.left(next > 0 ? next : trimmed.size()).toUpper();
}

}  // namespace sovri
