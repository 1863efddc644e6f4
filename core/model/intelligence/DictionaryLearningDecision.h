#pragma once

#include "core/model/Json.h"
#include "core/model/intelligence/DictionaryLearningCandidate.h"

#include <QList>
#include <QString>

#include <exception>

namespace sovri {

// Why a model's proposals were refused. Has no text for the user of its own (the classifier
// decides what to do with it): its description is the case name.
class DictionaryLearningValidationError : public std::exception, public UserFacingError {
public:
    enum class Kind {
        invalidCandidate,   // a candidate is not valid, or two share a key
        tooManyCandidates,  // more than maximumCandidates
        invalidJSON,        // the reply does not have exactly the expected shape
    };

    explicit DictionaryLearningValidationError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString kindName() const;
    const char* what() const noexcept override;
    QString errorDescription() const override { return kindName(); }

    friend bool operator==(const DictionaryLearningValidationError& a, const DictionaryLearningValidationError& b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

// The validated proposals of one classification: at most three, each valid, no two with one key.
// Every way of making one validates.
class DictionaryLearningDecision {
public:
    static constexpr qsizetype maximumCandidates = 3;

    // The decision with no candidates.
    DictionaryLearningDecision() = default;
    static const DictionaryLearningDecision& noLearning();

    // Throws DictionaryLearningValidationError: tooManyCandidates before any candidate is looked
    // at, then invalidCandidate.
    static DictionaryLearningDecision validating(QList<DictionaryLearningCandidate> candidates);

    // Parses a model's reply strictly: after trimming it must be exactly one JSON object with the
    // key "candidates" only, holding objects with exactly "phrase", "replacement" (strings) and
    // "confidence" (a number). A fenced or annotated reply is refused, not repaired. Throws only
    // DictionaryLearningValidationError: invalidJSON for the shape, then the validation's kinds.
    static DictionaryLearningDecision decodeStrictJSON(const QString& reply);

    const QList<DictionaryLearningCandidate>& candidates() const { return m_candidates; }

    friend bool operator==(const DictionaryLearningDecision&, const DictionaryLearningDecision&) = default;

private:
    explicit DictionaryLearningDecision(QList<DictionaryLearningCandidate> candidates)
        : m_candidates(std::move(candidates)) {}

    QList<DictionaryLearningCandidate> m_candidates;
};

namespace json {
template<> QJsonValue encode(const DictionaryLearningDecision& value);
// Requires "candidates"; runs the validation (a DictionaryLearningValidationError passes through).
template<> DictionaryLearningDecision decode<DictionaryLearningDecision>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::DictionaryLearningValidationError::Kind,
                {sovri::DictionaryLearningValidationError::Kind::invalidCandidate, "invalidCandidate"},
                {sovri::DictionaryLearningValidationError::Kind::tooManyCandidates, "tooManyCandidates"},
                {sovri::DictionaryLearningValidationError::Kind::invalidJSON, "invalidJSON"})
