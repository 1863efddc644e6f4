/*
 * Checks, identifies and serialises one proposed dictionary entry; decoding requires all three
 * fields but leaves judging their values to isValid.
 */
#include "core/model/intelligence/DictionaryLearningCandidate.h"

#include "core/model/Hashing.h"
#include "core/text/UnicodeText.h"

#include <cmath>

namespace sovri {

bool DictionaryLearningCandidate::isValid() const
{
    const QString trimmedPhrase = UnicodeText::trimmed(phrase);
    const QString trimmedReplacement = UnicodeText::trimmed(replacement);
    // Edge whitespace is refused, not trimmed away: " foo" differs from its trimmed form and
    // fails. Canonical comparison also refuses a pair that differs only in encoding, such as a
    // precomposed é against e plus a combining accent.
    return !trimmedPhrase.isEmpty() && !trimmedReplacement.isEmpty() && trimmedPhrase == phrase
        && trimmedReplacement == replacement && !UnicodeText::canonicallyEqual(phrase, replacement)
        && std::isfinite(confidence) && confidence >= 0.0 && confidence <= 1.0;
}

QString DictionaryLearningCandidate::key() const
{
    // The separator keeps pairs apart: without it "ab" with "c" and "a" with "bc" would share a
    // key.
    return UnicodeText::trimmed(phrase) + QChar(u'\0') + UnicodeText::trimmed(replacement);
}

size_t qHash(const DictionaryLearningCandidate& value, size_t seed)
{
    // Covers confidence as equality does, unlike key().
    return hashing::all(seed, value.phrase, value.replacement, value.confidence);
}

namespace json {

template<> QJsonValue encode(const DictionaryLearningCandidate& value)
{
    return ObjectWriter()
        .set(QStringLiteral("phrase"), value.phrase)
        .set(QStringLiteral("replacement"), value.replacement)
        .set(QStringLiteral("confidence"), value.confidence);
}

template<> DictionaryLearningCandidate decode<DictionaryLearningCandidate>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    return {
        .phrase = reader.required<QString>(QStringLiteral("phrase")),
        .replacement = reader.required<QString>(QStringLiteral("replacement")),
        .confidence = reader.required<double>(QStringLiteral("confidence")),
    };
}

}  // namespace json

}  // namespace sovri
