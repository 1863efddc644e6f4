#pragma once

namespace sovri {

// Whether the application still runs under its legacy identity (held as `identityMonitor`).
class ApplicationIdentityMonitoring {
public:
    virtual ~ApplicationIdentityMonitoring() = default;

    virtual bool legacyApplicationIsRunning() = 0;
};

}  // namespace sovri
