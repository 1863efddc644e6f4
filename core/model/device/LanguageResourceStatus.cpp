/*
 * Converts a speech resource status to a JSON object and back. The state is mapped through the
 * label table in the header, so the labels, not the order of the enumerators, are what stored data
 * depends on.
 */
#include "core/model/device/LanguageResourceStatus.h"

namespace sovri::json {

template<> QJsonValue encode(const LanguageResourceStatus& value)
{
    return ObjectWriter()
        .set(QStringLiteral("state"), value.state)
        .set(QStringLiteral("sourceLanguageIdentifier"), value.sourceLanguageIdentifier)
        .setOptional(QStringLiteral("targetLanguageIdentifier"), value.targetLanguageIdentifier)
        .set(QStringLiteral("message"), value.message);
}

template<> LanguageResourceStatus decode<LanguageResourceStatus>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    LanguageResourceStatus status;
    status.state = reader.required<LanguageResourceState>(QStringLiteral("state"));
    status.sourceLanguageIdentifier = reader.required<QString>(QStringLiteral("sourceLanguageIdentifier"));
    // Matches setOptional in encode: a status for a single language has no target, and that must
    // not make decoding fail.
    status.targetLanguageIdentifier = reader.optional<QString>(QStringLiteral("targetLanguageIdentifier"));
    status.message = reader.required<QString>(QStringLiteral("message"));
    return status;
}

}  // namespace sovri::json
