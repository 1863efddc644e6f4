#include "app/presentation/BoldMarkup.h"

#include <QStringList>

#include <optional>

namespace sovri {

namespace {

// The runs between the markers (odd ones bold); none when the markers do not pair up.
std::optional<QStringList> runsOf(const QString& text)
{
    const QStringList runs = text.split(QStringLiteral("**"));
    if (runs.size() % 2 == 0)
        return std::nullopt;
    return runs;
}

}  // namespace

QString boldMarkupStyledText(const QString& text)
{
    const auto runs = runsOf(text);
    if (!runs)
        return text.toHtmlEscaped();
    QString styled;
    for (qsizetype i = 0; i < runs->size(); ++i) {
        const QString escaped = runs->at(i).toHtmlEscaped();
        styled += i % 2 ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
    }
    return styled;
}

QString boldMarkupPlainText(const QString& text)
{
    const auto runs = runsOf(text);
    return runs ? runs->join(QString()) : text;
}

}  // namespace sovri
