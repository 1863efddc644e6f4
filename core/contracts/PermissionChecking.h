#pragma once

#include <qcoro/qcorotask.h>

namespace sovri {

// Microphone and accessibility access (held as `permissions`). Never fails.
class PermissionChecking {
public:
    virtual ~PermissionChecking() = default;

    virtual QCoro::Task<bool> microphoneAuthorized() = 0;
    // Asks the user; whether access is granted afterwards.
    virtual QCoro::Task<bool> requestMicrophone() = 0;
    // Synchronous; `prompt`: whether the system may ask the user.
    virtual bool accessibilityAuthorized(bool prompt) = 0;
};

}  // namespace sovri
