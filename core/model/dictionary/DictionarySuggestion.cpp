/*
 * Defines when two learned corrections are the same pair, and hashes and serialises a suggestion.
 * DictionarySuggestionState matches, removes and ignores suggestions through these keys.
 */
#include "core/model/dictionary/DictionarySuggestion.h"

#include "core/model/Hashing.h"
#include "core/text/UnicodeText.h"

namespace sovri {

// " Foo " and "Bar" give "foo", U+0000, "bar". The separator keeps the halves apart: without it,
// "ab" with "c" and "a" with "bc" would share a key.
QString DictionarySuggestion::key(const QString& phrase, const QString& replacement)
{
    return UnicodeText::lowercased(UnicodeText::trimmed(phrase)) + QChar(u'\0')
        + UnicodeText::lowercased(UnicodeText::trimmed(replacement));
}

// Plain equality is the quick path; the second test also matches an é stored as one code point
// with an e followed by a combining accent.
bool DictionarySuggestion::sameKey(const QString& a, const QString& b)
{
    return a == b || UnicodeText::canonicallyEqual(a, b);
}

// Works on the fields as given, not on the key, so "Foo" and "foo" are one pair to sameKey but two
// values to a hash set.
size_t qHash(const DictionarySuggestion& value, size_t seed)
{
    return hashing::all(seed, value.phrase, value.replacement, value.occurrences, value.lastSeen,
                        value.applicationName);
}

namespace json {

template<> QJsonValue encode(const DictionarySuggestion& value)
{
    return ObjectWriter()
        .set(QStringLiteral("phrase"), value.phrase)
        .set(QStringLiteral("replacement"), value.replacement)
        .set(QStringLiteral("occurrences"), value.occurrences)
        .set(QStringLiteral("lastSeen"), value.lastSeen)
        .setOptional(QStringLiteral("applicationName"), value.applicationName);
}

template<> DictionarySuggestion decode<DictionarySuggestion>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    return {
        .phrase = reader.required<QString>(QStringLiteral("phrase")),
        .replacement = reader.required<QString>(QStringLiteral("replacement")),
        .occurrences = reader.required<qint64>(QStringLiteral("occurrences")),
        .lastSeen = reader.required<QDateTime>(QStringLiteral("lastSeen")),
        .applicationName = reader.optional<QString>(QStringLiteral("applicationName")),
    };
}

}  // namespace json

}  // namespace sovri
