#pragma once

#include "core/model/Json.h"
#include "core/model/LoginItemIdentityMigrationStatus.h"
#include "core/storage/ApplicationPaths.h"
#include "core/storage/PosixFileSystem.h"
#include "core/storage/migration/ApplicationDataMigrationReceipt.h"
#include "core/storage/migration/ApplicationDataMigrationResult.h"
#include "core/storage/migration/MigrationLockFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace sovri {

// Moves the legacy identity's data folder into the current one, once: under a lock file beside the
// two folders, journaled so that a run cut short at any step is finished (or undone) by the next
// one, and committed by a receipt inside the current folder. Runs synchronously on the start-up
// path, before any document store opens. Every failure is thrown; nothing is logged or retried.
class ApplicationDataMigrator {
public:
    struct RootIdentity {
        quint64 deviceIdentifier = 0;
        quint64 fileIdentifier = 0;
        bool operator==(const RootIdentity&) const = default;
    };

    enum class MigrationMode {
        wholeRoot,
        reconcile,
    };

    struct MigrationJournal {
        qint64 version = 1;
        QUuid migrationIdentifier;
        QString sourceBundleIdentifier;
        QString destinationBundleIdentifier;
        QDateTime startedAt;
        MigrationMode mode = MigrationMode::wholeRoot;
        std::optional<RootIdentity> rootIdentity;  // wholeRoot only: the legacy folder before the move
        bool operator==(const MigrationJournal&) const = default;
    };

    struct RecoveryReport {
        struct Conflict {
            QString relativePath;  // below the legacy folder, "/"-joined; "." for the folder itself
            QString reason;
            bool operator==(const Conflict&) const = default;
        };

        qint64 version = 1;
        QDateTime createdAt;
        QString sourceBundleIdentifier;
        QString destinationBundleIdentifier;
        QList<Conflict> conflicts;  // sorted by relative path
        bool operator==(const RecoveryReport&) const = default;
    };

    // The durable steps of a run, reported to `faultPoint` right after each one.
    enum class Checkpoint {
        lockWritten,
        journalWritten,
        movedToStaging,
        movedToDestination,
        reconcileActionApplied,
        legacyRootRemoved,
        receiptWritten,
        journalDeleted,
    };

    ApplicationDataMigrator();

    PosixFileSystem* fileSystem;
    std::function<QDateTime()> now;
    double lockStaleAfter = 300;
    // Called once the data has reached the current folder, before the receipt is written; what it
    // throws is handled like any failure at that point.
    std::function<void()> afterDestinationMove;
    // Test-only: lets a test end the process between two steps. Empty in the program.
    std::function<void(Checkpoint)> faultPoint;

    ApplicationDataMigrationResult migrateIfNeeded(const ApplicationPaths& source,
                                                   const ApplicationPaths& destination) const;

    // Stores the login item's outcome in the receipt; `pending` leaves the file alone.
    void recordLoginItemReconciliation(LoginItemIdentityMigrationStatus status, const QString& receiptURL) const;

private:
    struct Locations;
    struct Plan;

    ApplicationDataMigrationResult runMigrationTransaction(const Locations& at) const;
    ApplicationDataMigrationResult runLocked(const Locations& at) const;
    MigrationLockFile acquireMigrationLock(const QString& lock) const;
    void removeStaleLock(const QString& lock) const;
    void releaseMigrationLock(const MigrationLockFile& lock) const;
    bool isStale(const QDateTime& lockModified) const;

    ApplicationDataMigrationResult moveWholeRoot(const Locations& at) const;
    void moveFromSource(const Locations& at, const MigrationJournal& journal) const;
    void completeWholeRoot(const Locations& at, const MigrationJournal& journal) const;
    void completeWholeRootSteps(const Locations& at, const MigrationJournal& journal) const;
    [[noreturn]] void rollBackAndThrow(const Locations& at, std::exception_ptr cause) const;

    ApplicationDataMigrationResult resumeWholeRootMigration(const MigrationJournal& journal, const Locations& at) const;
    ApplicationDataMigrationResult reconcileDataRoots(const MigrationJournal& journal, const Locations& at,
                                                      ApplicationDataMigrationResult::State state) const;
    void rollbackMigration(const Locations& at, const std::exception_ptr& cause) const;
    void compareDataTrees(const QString& legacy, const QString& counterpart, const QString& relativePath,
                          Plan& plan) const;
    bool sameFileContents(const QString& first, const QString& second) const;
    void removeEmptyDirectories(const QString& folder) const;

    MigrationJournal newJournal(const Locations& at, MigrationMode mode) const;
    ApplicationDataMigrationReceipt receiptFor(const MigrationJournal& journal, const RootIdentity& identity) const;
    void writeRecoveryReport(const Locations& at, QList<RecoveryReport::Conflict> conflicts) const;
    void reached(Checkpoint checkpoint) const;
};

// Device and file numbers of the item at the path, not through a final link.
ApplicationDataMigrator::RootIdentity readRootIdentity(const QString& path, PosixFileSystem& fileSystem);

// The file type of an item, not through a final link; a missing item is a FileSystemError.
FileType readFileType(const QString& path, PosixFileSystem& fileSystem);

namespace json {
template<> QJsonValue encode(const ApplicationDataMigrator::RootIdentity& value);
template<> ApplicationDataMigrator::RootIdentity decode<ApplicationDataMigrator::RootIdentity>(const QJsonValue& value);
template<> QJsonValue encode(const ApplicationDataMigrator::MigrationJournal& value);
template<> ApplicationDataMigrator::MigrationJournal decode<ApplicationDataMigrator::MigrationJournal>(const QJsonValue& value);
template<> QJsonValue encode(const ApplicationDataMigrator::RecoveryReport::Conflict& value);
template<> ApplicationDataMigrator::RecoveryReport::Conflict decode<ApplicationDataMigrator::RecoveryReport::Conflict>(const QJsonValue& value);
template<> QJsonValue encode(const ApplicationDataMigrator::RecoveryReport& value);
template<> ApplicationDataMigrator::RecoveryReport decode<ApplicationDataMigrator::RecoveryReport>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::ApplicationDataMigrator::MigrationMode,
                {sovri::ApplicationDataMigrator::MigrationMode::wholeRoot, "wholeRoot"},
                {sovri::ApplicationDataMigrator::MigrationMode::reconcile, "reconcile"})
