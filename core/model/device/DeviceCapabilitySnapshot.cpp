/*
 * Writes a device snapshot as a flat JSON object and reads it back under the same five keys,
 * deriving nothing on the way. LocalAIReadiness nests this object under its own `device` key, so
 * renaming a key here changes that format too.
 */
#include "core/model/device/DeviceCapabilitySnapshot.h"

namespace sovri::json {

template<> QJsonValue encode(const DeviceCapabilitySnapshot& value)
{
    return ObjectWriter()
        .set(QStringLiteral("chipName"), value.chipName)
        .set(QStringLiteral("hasSupportedProcessor"), value.hasSupportedProcessor)
        .set(QStringLiteral("supportsFastInference"), value.supportsFastInference)
        .set(QStringLiteral("physicalMemoryBytes"), value.physicalMemoryBytes)
        .set(QStringLiteral("availableStorageBytes"), value.availableStorageBytes);
}

template<> DeviceCapabilitySnapshot decode<DeviceCapabilitySnapshot>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    DeviceCapabilitySnapshot snapshot;
    snapshot.chipName = reader.required<QString>(QStringLiteral("chipName"));
    snapshot.hasSupportedProcessor = reader.required<bool>(QStringLiteral("hasSupportedProcessor"));
    snapshot.supportsFastInference = reader.required<bool>(QStringLiteral("supportsFastInference"));
    // The type arguments follow the field declarations: memory is unsigned and storage is signed,
    // and each is compared with a threshold of its own signedness in LocalAIReadiness.
    snapshot.physicalMemoryBytes = reader.required<quint64>(QStringLiteral("physicalMemoryBytes"));
    snapshot.availableStorageBytes = reader.required<qint64>(QStringLiteral("availableStorageBytes"));
    return snapshot;
}

}  // namespace sovri::json
