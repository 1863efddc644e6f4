#pragma once

#include "core/model/device/DeviceCapabilitySnapshot.h"

#include <qcoro/qcorotask.h>

namespace sovri {

// What this machine offers local AI (held as `deviceCapabilities`). Never fails.
class DeviceCapabilityAssessing {
public:
    virtual ~DeviceCapabilityAssessing() = default;

    virtual QCoro::Task<DeviceCapabilitySnapshot> snapshot() = 0;
};

}  // namespace sovri
