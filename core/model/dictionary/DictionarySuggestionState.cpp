/*
 * Keeps the list of learned corrections awaiting a decision. A sighting passes through merge,
 * which normalises it to a key, drops it if ignored, and then counts it on a known suggestion or
 * appends a new one. Merging does not consult or update the scanned ids, so merging the same
 * candidate twice counts it twice.
 */
#include "core/model/dictionary/DictionarySuggestionState.h"

#include "core/text/UnicodeText.h"

#include <algorithm>

namespace sovri {

bool DictionarySuggestionState::isIgnored(const QString& key) const
{
    if (ignoredKeys.contains(key))
        return true;
    // The set lookup compares code units, so a key in another normal form slips past it and needs
    // this linear scan.
    return std::any_of(ignoredKeys.begin(), ignoredKeys.end(),
                       [&](const QString& ignored) { return DictionarySuggestion::sameKey(ignored, key); });
}

void DictionarySuggestionState::merge(const DictionaryLearningCandidate& candidate, const QDateTime& seenAt,
                                      const std::optional<QString>& applicationName)
{
    const QString phrase = UnicodeText::trimmed(candidate.phrase);
    const QString replacement = UnicodeText::trimmed(candidate.replacement);
    if (phrase.isEmpty() || replacement.isEmpty())
        return;
    const QString key = DictionarySuggestion::key(phrase, replacement);
    if (isIgnored(key))
        return;
    for (DictionarySuggestion& suggestion : suggestions) {
        if (!DictionarySuggestion::sameKey(suggestion.id(), key))
            continue;
        suggestion.occurrences += 1;
        // History may be merged out of order: a 09:00 sighting of a pair last seen at 10:00 raises
        // the count but leaves the time and application alone.
        if (seenAt > suggestion.lastSeen) {
            suggestion.lastSeen = seenAt;
            suggestion.applicationName = applicationName;
        }
        return;
    }
    suggestions.append({phrase, replacement, 1, seenAt, applicationName});
}

void DictionarySuggestionState::remove(const DictionarySuggestion& suggestion)
{
    // Taken before the removal starts, since `suggestion` may refer to an element of the very list
    // being changed.
    const QString key = suggestion.id();
    suggestions.removeIf([&](const DictionarySuggestion& stored) { return DictionarySuggestion::sameKey(stored.id(), key); });
}

void DictionarySuggestionState::ignore(const DictionarySuggestion& suggestion)
{
    const QString key = suggestion.id();
    // Checking first keeps a canonically equal spelling of a known key from being stored as a
    // second one.
    if (!isIgnored(key))
        ignoredKeys.insert(key);
    remove(suggestion);
}

namespace json {

template<> QJsonValue encode(const DictionarySuggestionState& value)
{
    // A QSet has no dependable iteration order, so its contents are copied into a list and sorted
    // before writing.
    QStringList keys(value.ignoredKeys.begin(), value.ignoredKeys.end());
    keys.sort();
    QStringList ids;
    for (const QUuid& id : value.scannedEntryIDs)
        ids.append(formatUuid(id));
    ids.sort();
    return ObjectWriter()
        .set(QStringLiteral("ignoredKeys"), keys)
        .set(QStringLiteral("scannedEntryIDs"), ids)
        .set(QStringLiteral("suggestions"), value.suggestions);
}

template<> DictionarySuggestionState decode<DictionarySuggestionState>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // Both lists are held in named variables because each set is built from a begin and end pair
    // that must come from the same living list. Repeated stored values collapse in the sets.
    const auto keys = reader.required<QList<QString>>(QStringLiteral("ignoredKeys"));
    const auto ids = reader.required<QList<QUuid>>(QStringLiteral("scannedEntryIDs"));
    return {
        .scannedEntryIDs = QSet<QUuid>(ids.begin(), ids.end()),
        .suggestions = reader.required<QList<DictionarySuggestion>>(QStringLiteral("suggestions")),
        .ignoredKeys = QSet<QString>(keys.begin(), keys.end()),
    };
}

}  // namespace json

}  // namespace sovri
