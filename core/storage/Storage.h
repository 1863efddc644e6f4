#pragma once

// The data folder, its files, and the one-time migration from the legacy identity.

#include "core/storage/ApplicationIdentity.h"
#include "core/storage/ApplicationPaths.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "core/storage/migration/ApplicationDataMigrationError.h"
#include "core/storage/migration/ApplicationDataMigrationReceipt.h"
#include "core/storage/migration/ApplicationDataMigrationResult.h"
#include "core/storage/migration/ApplicationDataMigrator.h"
#include "core/storage/migration/MigrationRecords.h"
