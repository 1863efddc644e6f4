#pragma once

#include "core/model/LoginItemIdentityMigrationStatus.h"

namespace sovri {

// Starting the application at login (held as `loginItem`). Synchronous.
class LoginItemManaging {
public:
    virtual ~LoginItemManaging() = default;

    virtual bool isEnabled() = 0;
    virtual void setEnabled(bool enabled) = 0;
    // After a data migration: brings the login item in line with `enabled`, calling setEnabled
    // only when it differs (its failure passes through). By default returns completed.
    virtual LoginItemIdentityMigrationStatus reconcileAfterIdentityMigration(bool enabled);
};

}  // namespace sovri
