/*
 * Turns a language model's reply, or stored JSON, into a small list of dictionary proposals, or
 * throws. A reply first has its shape checked by hand and is then decoded, while stored JSON goes
 * straight to the decoder. Both paths end in validating, which accepts or refuses the list as a
 * whole and never drops single candidates.
 */
#include "core/model/intelligence/DictionaryLearningDecision.h"

#include "core/text/UnicodeText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace sovri {

using ValidationKind = DictionaryLearningValidationError::Kind;

QString DictionaryLearningValidationError::kindName() const { return json::caseName(m_kind); }

const char* DictionaryLearningValidationError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalidCandidate: return "invalidCandidate";
    case Kind::tooManyCandidates: return "tooManyCandidates";
    case Kind::invalidJSON: return "invalidJSON";
    }
    // Reached only if the kind holds a value outside the enum.
    return "DictionaryLearningValidationError";
}

const DictionaryLearningDecision& DictionaryLearningDecision::noLearning()
{
    // Built on the first call and shared by later ones, so callers get a reference that outlives
    // the call.
    static const DictionaryLearningDecision none;
    return none;
}

DictionaryLearningDecision DictionaryLearningDecision::validating(QList<DictionaryLearningCandidate> candidates)
{
    // Three candidates pass; four are refused as too many even if one of them is also invalid.
    if (candidates.size() > maximumCandidates)
        throw DictionaryLearningValidationError(ValidationKind::tooManyCandidates);
    QSet<QString> keys;
    for (const auto& candidate : candidates) {
        if (!candidate.isValid())
            throw DictionaryLearningValidationError(ValidationKind::invalidCandidate);
        // Canonically equivalent keys are the same key.
        const QString key = UnicodeText::canonical(candidate.key());
        // The key leaves confidence out, so the same pair proposed at 0.4 and 0.9 is a duplicate
        // and fails the whole list.
        if (keys.contains(key))
            throw DictionaryLearningValidationError(ValidationKind::invalidCandidate);
        keys.insert(key);
    }
    return DictionaryLearningDecision(std::move(candidates));
}

namespace {

[[noreturn]] void refuseShape() { throw DictionaryLearningValidationError(ValidationKind::invalidJSON); }

// Sorting both lists makes key order irrelevant, while a missing or an extra key still makes them
// differ.
bool hasExactlyKeys(const QJsonObject& object, QStringList expected)
{
    QStringList keys = object.keys();
    keys.sort();
    expected.sort();
    return keys == expected;
}

}  // namespace

DictionaryLearningDecision DictionaryLearningDecision::decodeStrictJSON(const QString& reply)
{
    const QString trimmed = UnicodeText::trimmed(reply);
    // A cheap first test that stops fenced replies and top-level arrays. Text between two objects
    // gets past it and is left to the parser.
    if (trimmed.isEmpty() || !trimmed.startsWith(u'{') || !trimmed.endsWith(u'}'))
        refuseShape();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        refuseShape();
    const QJsonObject top = document.object();
    if (!hasExactlyKeys(top, {QStringLiteral("candidates")}))
        refuseShape();
    const QJsonValue candidates = top.value(QStringLiteral("candidates"));
    if (!candidates.isArray())
        refuseShape();
    for (const QJsonValue& element : candidates.toArray()) {
        if (!element.isObject())
            refuseShape();
        const QJsonObject object = element.toObject();
        // isDouble accepts any JSON number, so 1 passes as well as 0.9, but the string "0.9" does
        // not. The range is checked later by isValid.
        if (!hasExactlyKeys(object, {QStringLiteral("phrase"), QStringLiteral("replacement"),
                                     QStringLiteral("confidence")})
            || !object.value(QStringLiteral("phrase")).isString()
            || !object.value(QStringLiteral("replacement")).isString()
            || !object.value(QStringLiteral("confidence")).isDouble())
            refuseShape();
    }

    DictionaryLearningDecision decision;
    try {
        // This decoder validates too. Its validation errors are not DecodingErrors, so they pass
        // the catch below and keep their own kind instead of becoming invalidJSON.
        decision = json::decode<DictionaryLearningDecision>(top);
    } catch (const json::DecodingError&) {
        refuseShape();
    }
    return validating(decision.m_candidates);
}

namespace json {

template<> QJsonValue encode(const DictionaryLearningDecision& value)
{
    return ObjectWriter().set(QStringLiteral("candidates"), value.candidates());
}

template<> DictionaryLearningDecision decode<DictionaryLearningDecision>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    return DictionaryLearningDecision::validating(
        reader.required<QList<DictionaryLearningCandidate>>(QStringLiteral("candidates")));
}

}  // namespace json

}  // namespace sovri
