#include "app/kit/ShortcutKeycapLabels.h"

namespace sovri {
namespace {

bool isModifierSymbol(QChar c)
{
    return c == QChar(0x2303) || c == QChar(0x2325) || c == QChar(0x21E7) || c == QChar(0x2318);
}

// A "+" joins two keys only with something on both sides; any other "+" is the key "+".
QStringList splitAtJoiningPlus(QStringView piece)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (piece[i] == QLatin1Char('+') && !current.isEmpty() && i + 1 < piece.size()) {
            parts << current;
            current.clear();
        } else {
            current += piece[i];
        }
    }
    if (!current.isEmpty())
        parts << current;
    return parts;
}

// Fn and the modifier symbols are split off the front of a part; the rest is one key.
void appendKeysOfPart(QStringView part, QStringList& out)
{
    while (!part.isEmpty()) {
        if (part.startsWith(QLatin1String("Fn"))) {
            out << QStringLiteral("Fn");
            part = part.mid(2);
        } else if (isModifierSymbol(part.front())) {
            out << QString(part.front());
            part = part.mid(1);
        } else {
            out << part.toString();
            return;
        }
    }
}

}  // namespace

QStringList shortcutKeycapLabels(QStringView displayName)
{
    QStringList emitted;
    QString piece;
    auto flushPiece = [&] {
        for (const QString& part : splitAtJoiningPlus(piece))
            appendKeysOfPart(part, emitted);
        piece.clear();
    };
    // Unicode white space separates pieces; a run of it is one separator.
    for (const QChar c : displayName) {
        if (c.isSpace())
            flushPiece();
        else
            piece += c;
    }
    flushPiece();

    QStringList result;
    for (const QString& label : emitted) {
        if ((label == QLatin1String("Up") || label == QLatin1String("Down")) && !result.isEmpty()
            && result.last() == QLatin1String("Page"))
            result.last() = QStringLiteral("Page ") + label;
        else
            result << label;
    }
    return result;
}

}  // namespace sovri
