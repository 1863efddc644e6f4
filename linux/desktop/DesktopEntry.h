#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace sovri {

// The [Desktop Entry] group of an XDG desktop entry file: its keys with their raw (still escaped)
// values, localised keys under their full name ("Name[zh_CN]").
class DesktopEntry {
public:
    // Absent when the text has no [Desktop Entry] group.
    static std::optional<DesktopEntry> parse(const QByteArray& text);
    // Absent when the file cannot be read or is no desktop entry.
    static std::optional<DesktopEntry> read(const QString& path);

    // A string value with the escapes \s \n \t \r \\ resolved; absent when the key is missing.
    std::optional<QString> string(const QString& key) const;
    // The value for the best match of the locale (lang_COUNTRY@MODIFIER, lang_COUNTRY,
    // lang@MODIFIER, lang), else the plain key.
    std::optional<QString> localeString(const QString& key, const QLocale& locale) const;
    // "true" is true, anything else (or nothing) false.
    bool boolean(const QString& key) const;
    bool contains(const QString& key) const { return m_values.contains(key); }

    // The desktop-file id of a file found under an applications folder: its path below that
    // folder with "/" turned into "-", without the ".desktop" suffix.
    static QString desktopFileId(const QString& applicationsFolder, const QString& filePath);

    // The value of a string key for these characters: backslash, newline, tab and return escaped.
    static QString escapeString(const QString& value);
    static QString unescapeString(const QString& raw);

    // Exec= by the Desktop Entry rules: arguments with reserved characters quoted, with the quote,
    // backtick, dollar and backslash escaped inside the quotes, and % written %%; the result is
    // still to be string-escaped.
    static QString quoteExec(const QStringList& arguments);
    // The reverse of quoteExec for an unescaped value; field codes (%f, %U…) are dropped. Absent
    // when the quoting is broken (an open quote).
    static std::optional<QStringList> splitExec(const QString& exec);

private:
    QHash<QString, QString> m_values;
};

}  // namespace sovri
