#pragma once

#include "core/model/device/DeviceCapabilitySnapshot.h"
#include "core/model/Json.h"

namespace sovri {

enum class LocalAIRecommendation { localRecommended, remoteRecommended, localUnavailable };

// The verdict on running the local language model on this device.
struct LocalAIReadiness {
    static constexpr quint64 comfortableMemoryBytes = 16ull << 30;  // 16 GiB
    static constexpr qint64 minimumStorageBytes = 10ll << 30;       // 10 GiB

    DeviceCapabilitySnapshot device;
    LocalAIRecommendation recommendation = LocalAIRecommendation::localUnavailable;
    // Computed even when the device cannot run the model, so that the explanation can name what is
    // missing.
    bool hasComfortableMemory = false;
    bool hasEnoughStorage = false;

    LocalAIReadiness() = default;
    explicit LocalAIReadiness(DeviceCapabilitySnapshot device);

    bool operator==(const LocalAIReadiness&) const = default;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::LocalAIRecommendation,
                {sovri::LocalAIRecommendation::localRecommended, "localRecommended"},
                {sovri::LocalAIRecommendation::remoteRecommended, "remoteRecommended"},
                {sovri::LocalAIRecommendation::localUnavailable, "localUnavailable"})

namespace sovri::json {

template<> QJsonValue encode(const LocalAIReadiness& value);
// Reads the stored verdict as it is; it is not recomputed from the device.
template<> LocalAIReadiness decode<LocalAIReadiness>(const QJsonValue& value);

}  // namespace sovri::json
