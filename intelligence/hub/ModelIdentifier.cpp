/*
 * Turns identifier text into checked parts and uses the quantisation to pick one GGUF path from a
 * list. A single bad part makes parse() refuse the whole text, while selectFile() tries selects()
 * on the sorted paths and stops at the first match.
 */
#include "intelligence/hub/ModelIdentifier.h"

#include <QRegularExpression>

namespace sovri {

namespace {

bool isSafePart(const QString &part)
{
    // Anchored as a whole: "$" alone would also match before a final line feed.
    static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]{1,96}")));
    return part != QLatin1String(".") && part != QLatin1String("..") && allowed.match(part).hasMatch();
}

} // namespace

std::optional<ModelIdentifier> ModelIdentifier::parse(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString repository = colon < 0 ? text : text.left(colon);
    const QString quantisation = colon < 0 ? QString() : text.mid(colon + 1);
    const QStringList parts = repository.split(QLatin1Char('/'));
    if (parts.size() != 2 || !isSafePart(parts[0]) || !isSafePart(parts[1]))
        return std::nullopt;
    // "a/b" passes without a quantisation, but "a/b:" fails because an empty part is not safe; so
    // does "a/b:c:d", whose second colon stays in the part.
    if (colon >= 0 && !isSafePart(quantisation))
        return std::nullopt;
    return ModelIdentifier{parts[0], parts[1], quantisation};
}

bool ModelIdentifier::selects(const QString &filePath) const
{
    // Only the last path segment counts: "Q4/model.gguf" is not selected by "Q4".
    const QString fileName = filePath.section(QLatin1Char('/'), -1);
    if (!fileName.endsWith(QLatin1String(".gguf"), Qt::CaseInsensitive))
        return false;
    return quantisation.isEmpty() || fileName.contains(quantisation, Qt::CaseInsensitive);
}

QString ModelIdentifier::selectFile(QStringList filePaths) const
{
    filePaths.sort(Qt::CaseSensitive);
    for (const QString &path : filePaths) {
        if (selects(path))
            return path;
    }
    return QString();
}

} // namespace sovri
