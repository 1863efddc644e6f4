#include "core/text/GraphemeClusters.h"

namespace sovri {

qsizetype GraphemeClusters::count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusters = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= position)
            break;
        position = next;
        ++clusters;
    }
    return clusters;
}

QString GraphemeClusters::first(const QString &text, qsizetype n)
{
    if (n <= 0)
        return {};
    qsizetype end = 0;
    qsizetype taken = 0;
    forEach(text, [&](qsizetype start, qsizetype length) {
        end = start + length;
        return ++taken < n;
    });
    return text.left(end);
}

QString GraphemeClusters::last(const QString &text, qsizetype n)
{
    if (n <= 0 || text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (qsizetype taken = 0; taken < n; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        start = previous;
        if (start == 0)
            break;
    }
    return text.mid(start);
}

QList<qsizetype> GraphemeClusters::boundaries(const QString &text)
{
    QList<qsizetype> result{0};
    forEach(text, [&](qsizetype start, qsizetype length) { result.append(start + length); });
    return result;
}

QStringList GraphemeClusters::split(const QString &text)
{
    QStringList result;
    forEach(text, [&](qsizetype start, qsizetype length) { result.append(text.mid(start, length)); });
    return result;
}

} // namespace sovri
