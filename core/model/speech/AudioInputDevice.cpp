/*
 * Hashes a microphone entry and converts it to and from a JSON object. Encoding and decoding share
 * three keys, so a key changed in one must change in the other. The hash takes in the same three
 * fields that the defaulted equality compares, so equal devices hash alike.
 */
#include "core/model/speech/AudioInputDevice.h"

#include "core/model/Hashing.h"

namespace sovri {

size_t qHash(const AudioInputDevice& value, size_t seed)
{
    return hashing::all(seed, value.uid(), value.name(), value.isDefault());
}

namespace json {

template<> QJsonValue encode(const AudioInputDevice& value)
{
    return ObjectWriter()
        .set(QStringLiteral("uid"), value.uid())
        .set(QStringLiteral("name"), value.name())
        .set(QStringLiteral("isDefault"), value.isDefault());
}

template<> AudioInputDevice decode<AudioInputDevice>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    QString uid = reader.required<QString>(QStringLiteral("uid"));
    QString name = reader.required<QString>(QStringLiteral("name"));
    const bool isDefault = reader.required<bool>(QStringLiteral("isDefault"));
    return AudioInputDevice(std::move(uid), std::move(name), isDefault);
}

}  // namespace json
}  // namespace sovri
