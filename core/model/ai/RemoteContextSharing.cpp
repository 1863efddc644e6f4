/*
 * Hashes the six sharing switches and converts them to and from JSON. Each switch is a separate
 * boolean under its own key, and hash, encoder and decoder each list all six, so a new switch has
 * to be added in all three places.
 */
#include "core/model/ai/RemoteContextSharing.h"

#include "core/model/Hashing.h"

namespace sovri {

size_t qHash(const RemoteContextSharing& value, size_t seed)
{
    // Has to use only fields that equality compares, since equal values must hash alike.
    return hashing::all(seed, value.application, value.windowTitle, value.nearbyText, value.selectedText,
                        value.dictionary, value.tone);
}

namespace json {

template<> QJsonValue encode(const RemoteContextSharing& value)
{
    return ObjectWriter()
        .set(QStringLiteral("application"), value.application)
        .set(QStringLiteral("windowTitle"), value.windowTitle)
        .set(QStringLiteral("nearbyText"), value.nearbyText)
        .set(QStringLiteral("selectedText"), value.selectedText)
        .set(QStringLiteral("dictionary"), value.dictionary)
        .set(QStringLiteral("tone"), value.tone);
}

template<> RemoteContextSharing decode<RemoteContextSharing>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // Every switch is then overwritten from the document, so the defaults of the struct do not
    // show in a decoded value.
    RemoteContextSharing sharing;
    sharing.application = reader.required<bool>(QStringLiteral("application"));
    sharing.windowTitle = reader.required<bool>(QStringLiteral("windowTitle"));
    sharing.nearbyText = reader.required<bool>(QStringLiteral("nearbyText"));
    sharing.selectedText = reader.required<bool>(QStringLiteral("selectedText"));
    sharing.dictionary = reader.required<bool>(QStringLiteral("dictionary"));
    sharing.tone = reader.required<bool>(QStringLiteral("tone"));
    return sharing;
}

}  // namespace json
}  // namespace sovri
