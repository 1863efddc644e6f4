/*
 * Gives login items a default reconciliation that reports completed only after isEnabled and any
 * needed setEnabled return without throwing.
 */
#include "core/contracts/LoginItemManaging.h"

namespace sovri {

LoginItemIdentityMigrationStatus LoginItemManaging::reconcileAfterIdentityMigration(bool enabled)
{
    if (isEnabled() != enabled)
        setEnabled(enabled);
    return LoginItemIdentityMigrationStatus::completed;
}

}  // namespace sovri
