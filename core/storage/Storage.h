#pragma once

// The data folder, its documents and their repositories, the secret store, and the one-time
// migration from the legacy identity.

#include "core/storage/ApplicationIdentity.h"
#include "core/storage/ApplicationPaths.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "core/storage/migration/ApplicationDataMigrationError.h"
#include "core/storage/migration/ApplicationDataMigrationReceipt.h"
#include "core/storage/migration/ApplicationDataMigrationResult.h"
#include "core/storage/migration/ApplicationDataMigrator.h"
#include "core/storage/migration/MigrationRecords.h"
#include "core/storage/documents/CoordinatedFile.h"
#include "core/storage/documents/DocumentStoreError.h"
#include "core/storage/documents/FileFingerprint.h"
#include "core/storage/documents/JSONDocumentStore.h"
#include "core/storage/secrets/InMemorySecretStore.h"
#include "core/storage/secrets/LinuxSecretStore.h"
#include "core/storage/secrets/SecretStore.h"
