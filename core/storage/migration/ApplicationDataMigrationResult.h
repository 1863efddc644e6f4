#pragma once

#include "core/model/LoginItemIdentityMigrationStatus.h"

#include <QString>

#include <optional>

namespace sovri {

// What one run of the legacy data migration found or did; handed to the composition root.
struct ApplicationDataMigrationResult {
    enum class State {
        noLegacyData,
        currentDataAlreadyPresent,
        migrated,
        resumed,
        alreadyMigrated,
    };

    State state = State::noLegacyData;
    // The receipt file, when one exists or was written.
    std::optional<QString> receiptURL;
    std::optional<LoginItemIdentityMigrationStatus> loginItemStatus;

    bool requiresLoginItemReconciliation() const
    {
        return loginItemStatus == LoginItemIdentityMigrationStatus::pending;
    }

    bool operator==(const ApplicationDataMigrationResult&) const = default;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::ApplicationDataMigrationResult::State,
                {sovri::ApplicationDataMigrationResult::State::noLegacyData, "noLegacyData"},
                {sovri::ApplicationDataMigrationResult::State::currentDataAlreadyPresent, "currentDataAlreadyPresent"},
                {sovri::ApplicationDataMigrationResult::State::migrated, "migrated"},
                {sovri::ApplicationDataMigrationResult::State::resumed, "resumed"},
                {sovri::ApplicationDataMigrationResult::State::alreadyMigrated, "alreadyMigrated"})
