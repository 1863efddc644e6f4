#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;

namespace sovri {

// Microphone and accessibility access (held as `permissions`). Never fails.
class PermissionChecking {
public:
    virtual ~PermissionChecking() = default;

    virtual QCoro::Task<bool> microphoneAuthorized() = 0;
    // Asks the user; whether access is granted afterwards.
    virtual QCoro::Task<bool> requestMicrophone() = 0;
    // Synchronous and at once; `prompt`: whether the system may ask the user (the answer does not
    // wait for that).
    virtual bool accessibilityAuthorized(bool prompt) = 0;
    // Asks the system to grant accessibility where it is not, and completes with the answer read
    // back afterwards.
    virtual QCoro::Task<bool> requestAccessibility() { co_return accessibilityAuthorized(true); }
    // Calls `changed` on `context`'s thread with each new accessibility answer the system reports
    // by itself, while `context` lives.
    virtual void followAccessibility(QObject* context, std::function<void(bool)> changed)
    {
        (void)context;
        (void)changed;
    }
};

}  // namespace sovri
