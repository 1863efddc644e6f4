#pragma once

#include "core/model/Json.h"
#include "core/model/dictionary/DictionarySuggestion.h"
#include "core/model/intelligence/DictionaryLearningCandidate.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace sovri {

// The learned suggestions waiting for the user, the history entries already scanned, and the
// pairs the user ignored (dictionary-suggestions.json).
struct DictionarySuggestionState {
    QSet<QUuid> scannedEntryIDs{};  // the caller inserts an entry's id after merging its candidates
    QList<DictionarySuggestion> suggestions{};  // oldest first
    QSet<QString> ignoredKeys{};

    // Counts one sighting of a pair (the caller filters by confidence). Blank or ignored pairs
    // change nothing; a known pair counts up and, when seen later than before, takes the new time
    // and application (an absent one clears it); a new pair is appended, trimmed.
    void merge(const DictionaryLearningCandidate& candidate, const QDateTime& seenAt,
               const std::optional<QString>& applicationName);
    // Drops every suggestion with the suggestion's key (after the user accepted it).
    void remove(const DictionarySuggestion& suggestion);
    // Remembers the key for good and drops every suggestion with it.
    void ignore(const DictionarySuggestion& suggestion);

    bool isIgnored(const QString& key) const;

    friend bool operator==(const DictionarySuggestionState&, const DictionarySuggestionState&) = default;
};

namespace json {
// The two sets are written sorted, so that equal states are written alike; all three keys are
// required when reading.
template<> QJsonValue encode(const DictionarySuggestionState& value);
template<> DictionarySuggestionState decode<DictionarySuggestionState>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
