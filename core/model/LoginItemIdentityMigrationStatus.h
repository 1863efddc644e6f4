#pragma once

#include "core/model/Json.h"

namespace sovri {

// How far the login item has been put in order since the data migration; the migration receipt
// records it.
enum class LoginItemIdentityMigrationStatus {
    pending,
    completed,
    requiresUserReview,
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::LoginItemIdentityMigrationStatus,
                {sovri::LoginItemIdentityMigrationStatus::pending, "pending"},
                {sovri::LoginItemIdentityMigrationStatus::completed, "completed"},
                {sovri::LoginItemIdentityMigrationStatus::requiresUserReview, "requiresUserReview"})
