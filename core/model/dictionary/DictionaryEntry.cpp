/*
 * Hashes a dictionary entry and converts it to and from JSON, field by field and without changing
 * any text.
 */
#include "core/model/dictionary/DictionaryEntry.h"

#include "core/model/Hashing.h"

namespace sovri {

// The use count and the update time are part of the hash, as they are part of equality. Counting
// one more use thus changes the hash, so an entry serving as a key in a hash container must be
// taken out and inserted again, not altered in place.
size_t qHash(const DictionaryEntry& value, size_t seed)
{
    return hashing::all(seed, value.id, value.phrase, value.replacement, value.source,
                        value.applicationBundleIdentifier, value.createdAt, value.updatedAt, value.useCount);
}

namespace json {

template<> QJsonValue encode(const DictionaryEntry& value)
{
    return ObjectWriter()
        .set(QStringLiteral("id"), value.id)
        .set(QStringLiteral("phrase"), value.phrase)
        .set(QStringLiteral("replacement"), value.replacement)
        .set(QStringLiteral("source"), value.source)
        .setOptional(QStringLiteral("applicationBundleIdentifier"), value.applicationBundleIdentifier)
        .set(QStringLiteral("createdAt"), value.createdAt)
        .set(QStringLiteral("updatedAt"), value.updatedAt)
        .set(QStringLiteral("useCount"), value.useCount);
}

template<> DictionaryEntry decode<DictionaryEntry>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    DictionaryEntry entry;
    entry.id = reader.required<QUuid>(QStringLiteral("id"));
    entry.phrase = reader.required<QString>(QStringLiteral("phrase"));
    // Has to be read explicitly: the default `replacement = phrase` ran when the entry was
    // created, with the phrase still empty, and assigning the phrase afterwards does not repeat
    // it.
    entry.replacement = reader.required<QString>(QStringLiteral("replacement"));
    entry.source = reader.required<DictionaryEntrySource>(QStringLiteral("source"));
    // Absence carries meaning here, an entry for every application, so it must not count as an
    // error.
    entry.applicationBundleIdentifier = reader.optional<QString>(QStringLiteral("applicationBundleIdentifier"));
    entry.createdAt = reader.required<QDateTime>(QStringLiteral("createdAt"));
    entry.updatedAt = reader.required<QDateTime>(QStringLiteral("updatedAt"));
    entry.useCount = reader.required<qint64>(QStringLiteral("useCount"));
    return entry;
}

}  // namespace json
}  // namespace sovri
