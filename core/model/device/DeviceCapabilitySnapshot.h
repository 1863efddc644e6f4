#pragma once

#include "core/model/Json.h"

#include <QString>

namespace sovri {

// What the device offers the local language model, as the capability assessor read it.
struct DeviceCapabilitySnapshot {
    QString chipName;                 // the processor's name, for display
    bool hasSupportedProcessor = false;  // x86-64 or arm64
    bool supportsFastInference = false;  // AVX2 on x86-64, NEON on arm64
    quint64 physicalMemoryBytes = 0;
    qint64 availableStorageBytes = 0;  // free space on the data folder's volume; 0 when unreadable

    bool operator==(const DeviceCapabilitySnapshot&) const = default;
};

}  // namespace sovri

namespace sovri::json {

template<> QJsonValue encode(const DeviceCapabilitySnapshot& value);
template<> DeviceCapabilitySnapshot decode<DeviceCapabilitySnapshot>(const QJsonValue& value);

}  // namespace sovri::json
