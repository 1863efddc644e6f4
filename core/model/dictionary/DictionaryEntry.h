#pragma once

#include "core/model/Json.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace sovri {

enum class DictionaryEntrySource {
    manual,   // entered by the user
    learned,  // learned from a correction or an accepted suggestion
};

// One entry of the personal dictionary. Build it with designated initialisers; a `replacement` left
// out is the phrase (a plain vocabulary entry). Nothing is trimmed or checked here: the editor, the
// learning flow and the CSV import do that.
struct DictionaryEntry {
    QUuid id{};
    QString phrase{};  // as spoken and recognised
    QString replacement = phrase;
    DictionaryEntrySource source = DictionaryEntrySource::manual;
    std::optional<QString> applicationBundleIdentifier{};  // absent: every application
    QDateTime createdAt{};
    QDateTime updatedAt{};
    qint64 useCount = 0;

    // A manual entry whose replacement differs from its phrase in any way, letter case, blanks and
    // normal form included; any other manual entry is a term. The one rule of every view.
    bool isSnippet() const { return source == DictionaryEntrySource::manual && replacement != phrase; }

    friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

size_t qHash(const DictionaryEntry& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const DictionaryEntry& value);
template<> DictionaryEntry decode<DictionaryEntry>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::DictionaryEntrySource, {sovri::DictionaryEntrySource::manual, "manual"},
                {sovri::DictionaryEntrySource::learned, "learned"})
