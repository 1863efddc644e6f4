/*
 * Parses the import text in two passes: it is first cut into non-empty lines, then each line after
 * an optional header becomes an entry or is skipped. A line without a phrase does not stop the
 * import. The two errors tell a text without any lines from one whose lines gave no entry.
 */
#include "core/text/DictionaryCSVParser.h"

#include "core/text/CharacterProperties.h"
#include "core/text/UnicodeText.h"

#include <QDateTime>

#include <optional>

namespace sovri {

namespace {

// Lines at every line break, empty ones dropped (so CRLF needs no special case).
QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Every line break is a single UTF-16 unit.
        if (CharacterProperties::isNewline(text[i].unicode())) {
            // Skips empty stretches: "a", CR, LF, "b" gives "a" and "b", since nothing lies
            // between CR and LF.
            if (i > start)
                lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The last line may have no line break after it.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

bool isHeader(const QString &line)
{
    QString key = UnicodeText::trimmed(line);
    // A byte order mark at the start of the text would otherwise hide the header.
    key.remove(QChar(0xFEFF));
    key = UnicodeText::lowercased(key);
    // The comma is part of the test, so a first line "phrases,x" is read as an entry.
    return key == QLatin1StringView("phrase") || key.startsWith(QLatin1StringView("phrase,"));
}

std::optional<DictionaryEntry> entry(const QString &line)
{
    const qsizetype comma = line.indexOf(u',');
    // "a,b,c" gives the phrase "a" and the replacement "b,c".
    const QString phrase = UnicodeText::trimmed(comma < 0 ? line : line.left(comma));
    if (phrase.isEmpty())
        return std::nullopt;
    QString replacement = comma < 0 ? QString() : UnicodeText::trimmed(line.mid(comma + 1));
    // Both "Qt" and "Qt," produce an entry that replaces "Qt" with itself.
    if (replacement.isEmpty())
        replacement = phrase;
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    const QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    return DictionaryEntry{
        .id = QUuid::createUuid(),
        .phrase = phrase,
        .replacement = replacement,
        .source = DictionaryEntrySource::manual,
        .applicationBundleIdentifier = std::nullopt,
        .createdAt = createdAt,
        .updatedAt = updatedAt,
        .useCount = 0,
    };
}

} // namespace

QList<DictionaryEntry> DictionaryCSVParser::parse(const QString &text)
{
    const QStringList lines = nonEmptyLines(text);
    // A text of spaces alone still has one line, so it ends in noEntries below and not here.
    if (lines.isEmpty())
        throw DictionaryCSVError(DictionaryCSVError::Kind::emptyFile);
    QList<DictionaryEntry> entries;
    for (qsizetype i = isHeader(lines.front()) ? 1 : 0; i < lines.size(); ++i) {
        if (std::optional<DictionaryEntry> parsed = entry(lines[i]))
            entries.append(std::move(*parsed));
    }
    if (entries.isEmpty())
        throw DictionaryCSVError(DictionaryCSVError::Kind::noEntries);
    return entries;
}

} // namespace sovri
