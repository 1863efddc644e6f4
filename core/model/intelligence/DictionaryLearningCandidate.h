#pragma once

#include "core/model/Json.h"

#include <QString>

namespace sovri {

// A dictionary entry a language model proposes: what recognition writes and what the user wants.
struct DictionaryLearningCandidate {
    QString phrase{};
    QString replacement{};
    double confidence = 0;  // expected within [0, 1]

    // Both texts non-empty and already trimmed, different from each other (case-sensitive), and a
    // finite confidence within [0, 1].
    bool isValid() const;
    // Trimmed phrase, U+0000, trimmed replacement: two candidates with one key are duplicates.
    QString key() const;

    friend bool operator==(const DictionaryLearningCandidate&, const DictionaryLearningCandidate&) = default;
};

size_t qHash(const DictionaryLearningCandidate& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const DictionaryLearningCandidate& value);
template<> DictionaryLearningCandidate decode<DictionaryLearningCandidate>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
