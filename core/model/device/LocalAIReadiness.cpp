/*
 * Turns a device snapshot into a verdict on running the model locally, and stores that verdict in
 * JSON beside the snapshot it came from.
 */
#include "core/model/device/LocalAIReadiness.h"

namespace sovri {

// The checks read the member `device`, because `snapshot` has already been moved from. This relies
// on `device` being declared before both flags, as members are initialised in declaration order.
LocalAIReadiness::LocalAIReadiness(DeviceCapabilitySnapshot snapshot)
    : device(std::move(snapshot)),
      hasComfortableMemory(device.physicalMemoryBytes >= comfortableMemoryBytes),
      hasEnoughStorage(device.availableStorageBytes >= minimumStorageBytes)
{
    // The processor is tested first because no amount of memory makes up for it. With 32 GiB of
    // memory and 8 GiB free, a capable processor gives remoteRecommended and an unsupported one
    // localUnavailable; exactly 16 GiB and 10 GiB still count as enough.
    if (!device.hasSupportedProcessor || !device.supportsFastInference)
        recommendation = LocalAIRecommendation::localUnavailable;
    else if (hasComfortableMemory && hasEnoughStorage)
        recommendation = LocalAIRecommendation::localRecommended;
    else
        recommendation = LocalAIRecommendation::remoteRecommended;
}

}  // namespace sovri

namespace sovri::json {

template<> QJsonValue encode(const LocalAIReadiness& value)
{
    return ObjectWriter()
        .set(QStringLiteral("device"), value.device)
        .set(QStringLiteral("recommendation"), value.recommendation)
        .set(QStringLiteral("hasComfortableMemory"), value.hasComfortableMemory)
        .set(QStringLiteral("hasEnoughStorage"), value.hasEnoughStorage);
}

template<> LocalAIReadiness decode<LocalAIReadiness>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    LocalAIReadiness readiness;
    readiness.device = reader.required<DeviceCapabilitySnapshot>(QStringLiteral("device"));
    readiness.recommendation = reader.required<LocalAIRecommendation>(QStringLiteral("recommendation"));
    readiness.hasComfortableMemory = reader.required<bool>(QStringLiteral("hasComfortableMemory"));
    readiness.hasEnoughStorage = reader.required<bool>(QStringLiteral("hasEnoughStorage"));
    return readiness;
}

}  // namespace sovri::json
