#pragma once

#include "core/model/Json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace sovri {

// A correction learned from the history that waits for the user's decision. Kept as given: the
// state's merge trims what it stores.
struct DictionarySuggestion {
    QString phrase{};       // as first learned
    QString replacement{};  // as first learned
    qint64 occurrences = 1;
    QDateTime lastSeen{};
    std::optional<QString> applicationName{};  // where the pair was last seen

    // The pair's identity: trimmed and lowercased phrase, U+0000, trimmed and lowercased
    // replacement. Keys compare by canonical equivalence (sameKey).
    static QString key(const QString& phrase, const QString& replacement);
    static bool sameKey(const QString& a, const QString& b);
    QString id() const { return key(phrase, replacement); }

    friend bool operator==(const DictionarySuggestion&, const DictionarySuggestion&) = default;
};

size_t qHash(const DictionarySuggestion& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const DictionarySuggestion& value);
template<> DictionarySuggestion decode<DictionarySuggestion>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
