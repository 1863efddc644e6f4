/*
 * Reads key files in the desktop entry format and converts between argument lists and Exec lines.
 * Parsing keeps the main group's values raw; the accessors undo the escapes when a value is asked
 * for. An Exec value therefore carries two layers, undone in order: string removes the value
 * escapes, then splitExec removes the quoting. Writing goes the other way, quoteExec first and
 * escapeString second. An argument a\b becomes "a\\b" after quoting and "a\\\\b" after escaping.
 */
#include "linux/desktop/DesktopEntry.h"

#include <QFile>

namespace sovri {

namespace {

// Desktop entries are small; a larger file is no entry of ours to read.
constexpr qint64 maximumEntrySize = 1 << 20;

bool isReservedInExec(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Used by both quoteExec and splitExec, which keeps the writer and the reader agreed on which
// characters take a backslash inside quotes.
bool isEscapedInQuotes(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

}  // namespace

// Gives nullopt only when the main group is absent; malformed lines inside it are skipped.
std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text)
{
    DesktopEntry entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        // Trimming also removes the carriage return of a CRLF file. It happens before unescaping,
        // so a leading space written as \s survives.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (sawMainGroup && inMainGroup)
                break;  // the main group ends where the next one starts
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no equals sign (-1) and lines with an empty key (0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a duplicate key wins. A localized key such as Name[de] is stored
        // whole, brackets included, which is the form localeString looks up.
        if (!entry.m_values.contains(key))
            entry.m_values.insert(key, line.mid(equals + 1).trimmed());
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened, one that is too large and one without a main group all end in
    // the same nullopt.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumEntrySize)
        return std::nullopt;
    return parse(file.read(maximumEntrySize));
}

std::optional<QString> DesktopEntry::string(const QString& key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.cend())
        return std::nullopt;
    return unescapeString(*found);
}

// Goes from the specific to the general: for de_DE it tries Name[de_DE], Name[de] and then plain
// Name. The C locale goes straight to the plain key.
std::optional<QString> DesktopEntry::localeString(const QString& key, const QLocale& locale) const
{
    const QString name = locale.name();  // lang_COUNTRY, or lang alone
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    for (const QString& variant : {name, language}) {
        if (variant.isEmpty() || variant == QLatin1String("C"))
            continue;
        if (auto value = string(key + QLatin1Char('[') + variant + QLatin1Char(']')))
            return value;
    }
    return string(key);
}

// Only the exact word true counts; a missing key or any other spelling is false.
bool DesktopEntry::boolean(const QString& key) const
{
    return m_values.value(key) == QLatin1String("true");
}

// The folder is removed by length alone, so filePath must lie under applicationsFolder. With
// /usr/share/applications, the file kde/foo.desktop below it gives kde-foo.
QString DesktopEntry::desktopFileId(const QString& applicationsFolder, const QString& filePath)
{
    QString relative = filePath.mid(applicationsFolder.size());
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (relative.endsWith(QLatin1String(".desktop")))
        relative.chop(8);
    return relative.replace(QLatin1Char('/'), QLatin1Char('-'));
}

QString DesktopEntry::escapeString(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString DesktopEntry::unescapeString(const QString& raw)
{
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            value += c;
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's': value += QLatin1Char(' '); break;
        case 'n': value += QLatin1Char('\n'); break;
        case 't': value += QLatin1Char('\t'); break;
        case 'r': value += QLatin1Char('\r'); break;
        case '\\': value += QLatin1Char('\\'); break;
        // Any other escape belongs to the value's own syntax (Exec quoting): kept as written.
        default: value += c; value += next;
        }
    }
    return value;
}

QString DesktopEntry::quoteExec(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments) {
        // An empty argument is quoted as well, or it would vanish between the joining spaces.
        const bool needsQuotes = argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(), isReservedInExec);
        QString field;
        if (needsQuotes)
            field += QLatin1Char('"');
        for (const QChar c : argument) {
            if (needsQuotes && isEscapedInQuotes(c))
                field += QLatin1Char('\\');
            field += c;
            // A percent sign is doubled whether or not the argument is quoted, since a single one
            // introduces a field code: 50% is written as 50%%.
            if (c == QLatin1Char('%'))
                field += QLatin1Char('%');
        }
        if (needsQuotes)
            field += QLatin1Char('"');
        quoted.append(field);
    }
    return quoted.join(QLatin1Char(' '));
}

// Walks the line once with two states, inside and outside quotes. Quotes do not end an argument,
// so a"b c"d gives the single argument ab cd. An empty line gives an empty list, not nullopt.
std::optional<QStringList> DesktopEntry::splitExec(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    bool dropArgument = false;  // a lone field code such as %U expands to nothing here
    // inArgument is tracked apart from the text, so that "" still yields an empty argument while
    // repeated spaces yield none.
    const auto finish = [&] {
        if (inArgument && !dropArgument)
            arguments.append(current);
        current.clear();
        inArgument = dropArgument = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() && isEscapedInQuotes(exec.at(i + 1))) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
                current += c;
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            finish();
        } else if (c == QLatin1Char('"')) {
            inQuotes = inArgument = true;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            // The code letter is consumed here in every case. Within an argument, %% adds one
            // percent sign and any other code disappears, so --file=%f becomes --file=.
            const QChar code = exec.at(++i);
            if (code == QLatin1Char('%')) {
                current += code;
                inArgument = true;
            } else if (!inArgument && (i + 1 == exec.size() || exec.at(i + 1) == QLatin1Char(' '))) {
                inArgument = dropArgument = true;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // A quote left open makes the whole line invalid, and the arguments gathered so far are
    // discarded.
    if (inQuotes)
        return std::nullopt;
    // The last argument has no space after it to close it, so it is added here.
    finish();
    return arguments;
}

}  // namespace sovri
