#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

namespace sovri {

// Text operations in the units the core agrees on: canonical equivalence by NFC, trimming by the
// white-space-and-newline class, locale-independent full lower-casing, and Unicode scalars.
class UnicodeText {
public:
    // NFC form: the key for canonical equality, hashing and code-point ordering.
    static QString canonical(const QString &text);
    static bool canonicallyEqual(const QString &a, const QString &b);
    // Code-point order of the texts as they stand (negative, zero, positive).
    static int codePointCompare(QStringView a, QStringView b);
    // Code-point order of the NFC forms (negative, zero, positive).
    static int canonicalCompare(const QString &a, const QString &b);

    // Removes leading and trailing white space and line breaks (CharacterProperties::isWhiteSpaceOrNewline).
    static QString trimmed(const QString &text);
    // Removes every white-space-and-newline scalar, also inside.
    static QString removingWhiteSpace(const QString &text);
    // Unicode default full lowercase mapping, independent of the locale (e.g. "İ" becomes "i̇").
    static QString lowercased(const QString &text);

    static QList<char32_t> scalars(QStringView text);
    static QSet<char32_t> scalarSet(QStringView text);
    static std::optional<char32_t> firstScalar(QStringView text);
    static std::optional<char32_t> lastScalar(QStringView text);
    // The last user-perceived character (grapheme cluster).
    static std::optional<QString> lastCharacter(const QString &text);
    // Reads the scalar at `index` and moves `index` past it (a lone surrogate reads as U+FFFD).
    static char32_t nextScalar(QStringView text, qsizetype &index);
    // Reads the scalar that ends at `index` and moves `index` to its start.
    static char32_t previousScalar(QStringView text, qsizetype &index);
    // Appends one scalar as UTF-16.
    static void appendScalar(QString &text, char32_t scalar);
};

} // namespace sovri
