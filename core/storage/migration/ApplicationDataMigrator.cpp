/*
 * Moves an application's data folder from its legacy place to its current one, or merges the two
 * when both hold data, so that a stopped run can be continued or undone. A run takes a lock,
 * writes a journal, changes the folders and then writes a receipt inside the current folder. The
 * receipt is the commit point: once it exists, rollback does nothing and later runs return early.
 * Until then the journal decides how the next run goes on: a whole-folder move is recognised by
 * the folder's device and file number, a merge is planned afresh from what is on disk. Lock,
 * journal, staging folder and recovery report lie in the parent that both folders must share.
 */
#include "core/storage/migration/ApplicationDataMigrator.h"

#include "core/storage/ApplicationIdentity.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/migration/ApplicationDataMigrationError.h"
#include "core/storage/migration/MigrationRecords.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <unistd.h>

namespace sovri {

namespace {

using Error = ApplicationDataMigrationError;
using State = ApplicationDataMigrationResult::State;
using Mode = ApplicationDataMigrator::MigrationMode;
using Conflict = ApplicationDataMigrator::RecoveryReport::Conflict;

// Written to journals and reports, and also what isValidFor expects of a receipt, though receipts
// are written with their own schemaVersion. Both are 1 now; raising just one would make new
// receipts fail the check.
constexpr qint64 recordVersion = 1;
// 1,048,576 bytes for each read. A comparison holds one chunk of each file, so about 2 MiB,
// however large the files are.
constexpr qsizetype comparisonChunkBytes = 1024 * 1024;

// Avoids a doubled slash when the folder already ends in one: "/a" and "b" give "/a/b", and "/"
// and "b" give "/b".
QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Names in Unicode scalar order, canonically equivalent names comparing equal.
bool scalarLess(const QString& first, const QString& second)
{
    // Comparing QString directly would go by UTF-16 units, where U+1F600 starts with 0xD83D and
    // sorts before U+FF01. As whole code points it sorts after. Composing first makes a name
    // stored as letter plus accent equal to its single-character form.
    const QList<uint> a = first.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> b = second.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Compares just the last path component of each root, which is also what newJournal stores. A
// record therefore stays valid when the parent folder moves, but not when either data folder has
// another name.
template<typename Record> bool isValidFor(const Record& record, const QString& source, const QString& destination)
{
    return record.version == recordVersion && record.sourceBundleIdentifier == PosixFileSystem::lastComponent(source)
           && record.destinationBundleIdentifier == PosixFileSystem::lastComponent(destination);
}

// Runs a clean-up step whose failure must not mask what happened before.
template<typename Step> void ignoringErrors(Step&& step)
{
    // Any exception ends here, so use this just for steps whose leftovers a later run can cope
    // with.
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

// ---- paths of one run ---------------------------------------------------------------------------

struct ApplicationDataMigrator::Locations {
    QString source;       // S
    QString destination;  // D
    QString parent;       // P
    QString receipt;      // R, inside D
    QString lock;         // L
    QString journal;      // J
    QString staging;      // T
    QString report;       // X

    // Members are initialised in the order they are declared, so destination and parent must stay
    // above the paths built from them. cleanPath removes trailing slashes and ".." parts, which
    // lets the roots' parents be compared as plain strings later. Only the receipt lies inside the
    // destination; the others stay reachable while the folders themselves are being moved.
    Locations(const ApplicationPaths& from, const ApplicationPaths& to)
        : source(QDir::cleanPath(from.rootDirectory())),
          destination(QDir::cleanPath(to.rootDirectory())),
          parent(PosixFileSystem::parentOf(destination)),
          receipt(join(destination, QStringLiteral(".sovri-data-migration-v1.receipt.json"))),
          lock(join(parent, QStringLiteral(".sovri-data-migration-v1.lock"))),
          journal(join(parent, QStringLiteral(".sovri-data-migration-v1.journal.json"))),
          staging(join(parent, QStringLiteral(".app.sovri.mac.migration-staging-v1"))),
          report(join(parent, QStringLiteral(".sovri-data-migration-v1.recovery.json")))
    {
    }
};

// One planned change to a single legacy entry. Both kinds need both paths: removeDuplicate deletes
// the source, but first compares it with the destination once more.
struct ReconciliationAction {
    enum class Kind { move, removeDuplicate };
    Kind kind;
    QString source;
    QString destination;
};

// The outcome of comparing the two trees. The actions are carried out only when there are no
// conflicts at all, so one conflict anywhere stops the whole merge before it touches a file.
struct ApplicationDataMigrator::Plan {
    QList<ReconciliationAction> actions;
    QList<Conflict> conflicts;
};

// ---- shared operations --------------------------------------------------------------------------

ApplicationDataMigrator::RootIdentity readRootIdentity(const QString& path, PosixFileSystem& fileSystem)
{
    // Device and file number together name a folder independently of its path. A rename within one
    // file system keeps them, so the journal can tell whether the folder found later is the one it
    // was written for.
    const ItemAttributes item = fileSystem.requireAttributes(path);
    return {item.deviceNumber, item.fileNumber};
}

// This is the type of the entry itself: the comparisons below depend on a link being reported as
// symbolicLink and not as whatever it points to.
FileType readFileType(const QString& path, PosixFileSystem& fileSystem)
{
    return fileSystem.requireAttributes(path).type;
}

// The clock and the move hook get working defaults, so they are called without a check. The fault
// hook gets none and is tested before each use.
ApplicationDataMigrator::ApplicationDataMigrator()
    : fileSystem(&PosixFileSystem::shared()),
      now([] { return QDateTime::currentDateTimeUtc(); }),
      afterDestinationMove([] {})
{
}

// An exception from the hook is not caught here, so it acts like a real failure at that point and
// takes the same rollback or resume path.
void ApplicationDataMigrator::reached(Checkpoint checkpoint) const
{
    if (faultPoint)
        faultPoint(checkpoint);
}

// Leaves rootIdentity empty. A whole-folder move fills it in before the journal is written, while
// a merge requires it to stay empty.
ApplicationDataMigrator::MigrationJournal ApplicationDataMigrator::newJournal(const Locations& at, MigrationMode mode) const
{
    MigrationJournal journal;
    journal.version = recordVersion;
    journal.migrationIdentifier = QUuid::createUuid();
    journal.sourceBundleIdentifier = PosixFileSystem::lastComponent(at.source);
    journal.destinationBundleIdentifier = PosixFileSystem::lastComponent(at.destination);
    journal.startedAt = now();
    journal.mode = mode;
    return journal;
}

// The migration identifier comes from the journal, so a run resumed after a stop still ends with
// the identifier it began with. The completion time is taken now, and the login item starts as
// pending until recordLoginItemReconciliation changes it.
ApplicationDataMigrationReceipt ApplicationDataMigrator::receiptFor(const MigrationJournal& journal,
                                                                    const RootIdentity& identity) const
{
    ApplicationDataMigrationReceipt receipt;
    receipt.version = ApplicationDataMigrationReceipt::schemaVersion;
    receipt.migrationIdentifier = journal.migrationIdentifier;
    receipt.sourceBundleIdentifier = journal.sourceBundleIdentifier;
    receipt.destinationBundleIdentifier = journal.destinationBundleIdentifier;
    receipt.completedAt = now();
    receipt.rootDeviceIdentifier = identity.deviceIdentifier;
    receipt.rootFileIdentifier = identity.fileIdentifier;
    receipt.loginItemStatus = LoginItemIdentityMigrationStatus::pending;
    return receipt;
}

void ApplicationDataMigrator::writeRecoveryReport(const Locations& at, QList<Conflict> conflicts) const
{
    // The order in which the trees were walked is not the order of full paths. A folder "a" is
    // walked before "a b", but the path "a b" sorts before "a/x", because a space comes before a
    // slash.
    std::stable_sort(conflicts.begin(), conflicts.end(),
                     [](const Conflict& a, const Conflict& b) { return scalarLess(a.relativePath, b.relativePath); });
    RecoveryReport report;
    report.version = recordVersion;
    report.createdAt = now();
    report.sourceBundleIdentifier = PosixFileSystem::lastComponent(at.source);
    report.destinationBundleIdentifier = PosixFileSystem::lastComponent(at.destination);
    report.conflicts = std::move(conflicts);
    fileSystem->writeAtomically(at.report, writeMigrationRecord(report));
}

// ---- entry points -------------------------------------------------------------------------------

ApplicationDataMigrationResult ApplicationDataMigrator::migrateIfNeeded(const ApplicationPaths& source,
                                                                        const ApplicationPaths& destination) const
{
    const Locations at(source, destination);
    // Runs outside the try block, so a failure here ends the call before the migration has touched
    // anything.
    applyOwnerOnlyPermissions(at.destination, *fileSystem);
    ApplicationDataMigrationResult result;
    std::exception_ptr failure;
    try {
        result = runMigrationTransaction(at);
        applyOwnerOnlyPermissions(at.destination, *fileSystem);
    } catch (...) {
        // Kept instead of rethrown at once, so that the permissions are applied again first: a
        // rollback may have moved folders since the last time.
        failure = std::current_exception();
    }
    // Whatever happened, the folder that now holds the data is owner-only.
    ignoringErrors([&] { applyOwnerOnlyPermissions(at.destination, *fileSystem); });
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

void ApplicationDataMigrator::recordLoginItemReconciliation(LoginItemIdentityMigrationStatus status,
                                                            const QString& receiptURL) const
{
    // Pending is the state a receipt starts with, so there is nothing to record and the file is
    // not even read.
    if (status == LoginItemIdentityMigrationStatus::pending)
        return;
    ApplicationDataMigrationReceipt receipt =
        readMigrationRecord<ApplicationDataMigrationReceipt>(fileSystem->readFile(receiptURL));
    // Checked against the running application's own identifier, not against a folder name, because
    // only the receipt's path is known here. The check comes before the write, so a foreign
    // receipt is left as it was.
    if (receipt.version != ApplicationDataMigrationReceipt::schemaVersion
        || receipt.destinationBundleIdentifier != ApplicationIdentity::bundleIdentifier)
        throw Error::invalidReceipt(receiptURL);
    receipt.loginItemStatus = status;
    fileSystem->writeAtomically(receiptURL, writeMigrationRecord(receipt));
}

// ---- the decision tree --------------------------------------------------------------------------

ApplicationDataMigrationResult ApplicationDataMigrator::runMigrationTransaction(const Locations& at) const
{
    // Staging, lock and journal are all placed beside the destination. Requiring the source to lie
    // there too keeps each move between siblings of one folder.
    if (PosixFileSystem::parentOf(at.source) != at.parent)
        throw Error::rootsMustShareParent();
    // The lock and the journal are written into this folder, so it has to exist before either of
    // them.
    fileSystem->createDirectory(at.parent, true);

    // The commit point is checked before the lock, so a finished migration costs two reads.
    if (fileSystem->exists(at.receipt)) {
        const auto receipt = readMigrationRecord<ApplicationDataMigrationReceipt>(fileSystem->readFile(at.receipt));
        if (!isValidFor(receipt, at.source, at.destination))
            throw Error::invalidReceipt(at.receipt);
        // Links are followed, so a legacy link that leads nowhere does not count as data that came
        // back.
        if (fileSystem->existsFollowingLinks(at.source)) {
            // The path "." stands for the legacy root as a whole: the trees are not compared, and
            // the entries inside it are not listed.
            writeRecoveryReport(at, {Conflict{QStringLiteral("."),
                                              QCoreApplication::translate("Localizable", "迁移回执完成后旧数据根再次出现；请先确认旧版应用已经退出")}});
            throw Error::reconciliationConflicts(at.report);
        }
        // Passes on the stored login status, so a receipt still marked pending asks for
        // reconciliation at each start until a final status is recorded.
        return {State::alreadyMigrated, at.receipt, receipt.loginItemStatus};
    }

    // From here on each way out has to release the lock, which is why even the first checkpoint
    // lies inside the try block.
    const MigrationLockFile lock = acquireMigrationLock(at.lock);
    ApplicationDataMigrationResult result;
    try {
        reached(Checkpoint::lockWritten);
        result = runLocked(at);
    } catch (...) {
        releaseMigrationLock(lock);
        throw;
    }
    releaseMigrationLock(lock);
    return result;
}

ApplicationDataMigrationResult ApplicationDataMigrator::runLocked(const Locations& at) const
{
    // Only the lock's holder writes these records: a temporary of one is a dead run's.
    for (const QString& record : {at.journal, at.report, at.receipt})
        fileSystem->removeLeftoverTemporaries(record);
    // Looked up again because another start may have finished the migration between the first
    // check and the moment this one got the lock.
    if (fileSystem->exists(at.receipt)) {
        const auto receipt = readMigrationRecord<ApplicationDataMigrationReceipt>(fileSystem->readFile(at.receipt));
        if (!isValidFor(receipt, at.source, at.destination))
            throw Error::invalidReceipt(at.receipt);
        return {State::alreadyMigrated, at.receipt, receipt.loginItemStatus};
    }

    // A journal without a receipt means that an earlier run stopped midway. Its mode picks the way
    // on: a merge is planned again, a whole-folder move continues from wherever the folder is now.
    if (fileSystem->exists(at.journal)) {
        const auto journal = readMigrationRecord<MigrationJournal>(fileSystem->readFile(at.journal));
        if (!isValidFor(journal, at.source, at.destination))
            throw Error::invalidJournal(at.journal);
        if (journal.mode == Mode::reconcile)
            return reconcileDataRoots(journal, at, State::resumed);
        return resumeWholeRootMigration(journal, at);
    }

    // Without a journal there is no recorded identity to compare the staging folder with, so the
    // code neither moves nor deletes it and leaves the decision to a person.
    if (fileSystem->exists(at.staging))
        throw Error::recoveryRequired(QCoreApplication::translate("Localizable", "发现没有事务日志的 staging 目录：") + at.staging);

    // A legacy link that leads nowhere holds no data. The current folder's existence is judged
    // without following links, so that a dangling link there is reported instead of being taken
    // for an empty place to move into.
    if (!fileSystem->existsFollowingLinks(at.source)) {
        // The current folder is taken as it is. No receipt is written, so the next start comes
        // through here again.
        if (fileSystem->exists(at.destination))
            return {State::currentDataAlreadyPresent, std::nullopt, std::nullopt};
        return {State::noLegacyData, std::nullopt, std::nullopt};
    }
    if (!fileSystem->isDirectoryFollowingLinks(at.source))
        throw Error::sourceIsNotDirectory(at.source);
    if (!fileSystem->exists(at.destination))
        return moveWholeRoot(at);
    if (!fileSystem->isDirectoryFollowingLinks(at.destination))
        throw Error::sourceIsNotDirectory(at.destination);
    // This journal exists only in memory so far. reconcileDataRoots writes it once the plan has no
    // conflicts, so a refused merge leaves no journal behind.
    if (!fileSystem->contentsOfDirectory(at.destination).isEmpty())
        return reconcileDataRoots(newJournal(at, Mode::reconcile), at, State::migrated);
    // An empty folder holds nothing to merge, but it occupies the name the legacy folder is about
    // to take.
    fileSystem->removeItem(at.destination);
    return moveWholeRoot(at);
}

// ---- the lock -----------------------------------------------------------------------------------

// The lock file is held under an flock for the whole run (see MigrationLockFile): a lock whose flock
// is held belongs to a live run, however old it is, and only whoever holds a stale lock's flock
// removes it, so no start can remove or bring back a lock it did not judge stale.
MigrationLockFile ApplicationDataMigrator::acquireMigrationLock(const QString& lock) const
{
    // If the lock's attributes cannot be read, its age is unknown, and it is treated as held.
    std::optional<ItemAttributes> existing;
    try {
        existing = fileSystem->attributes(lock);
    } catch (...) {
        throw Error::migrationLocked(lock);
    }
    if (existing) {
        if (!isStale(existing->modificationDate))
            throw Error::migrationLocked(lock);
        removeStaleLock(lock);
    }
    // A start that loses the race to create the file fails here and reports the migration as
    // locked. The process number and time inside are not used for judging age; isStale is given
    // the file's modification date.
    try {
        const QByteArray content = migrationRecordBytes(
            json::ObjectWriter()
                .set(QStringLiteral("processIdentifier"), int(::getpid()))
                .set(QStringLiteral("createdAt"), now()));
        return MigrationLockFile::create(lock, content);
    } catch (...) {
        throw Error::migrationLocked(lock);
    }
}

void ApplicationDataMigrator::removeStaleLock(const QString& lock) const
{
    try {
        // Holding the file first makes the next checks reliable, and it stays held until this
        // function returns, after the removal.
        const std::optional<MigrationLockFile> held = MigrationLockFile::holdExisting(lock);
        if (!held)
            return;  // gone meanwhile: the exclusive create decides
        // Judged again on the file now held: another start may have replaced the one looked at.
        if (!held->isAtItsPath() || !isStale(held->modificationDate()))
            throw Error::migrationLocked(lock);
        held->removeFromItsPath();
    } catch (...) {
        // Held by a live run, replaced, or not removable: not ours to take.
        throw Error::migrationLocked(lock);
    }
}

// The age is in seconds: a lock modified 90,000 ms ago is 90.0 old, and one exactly lockStaleAfter
// old already counts as stale. Without a valid date the lock is respected, not removed.
bool ApplicationDataMigrator::isStale(const QDateTime& lockModified) const
{
    if (!lockModified.isValid())
        return false;
    // A date in the future gives a negative age: never stale.
    const double age = double(lockModified.msecsTo(now())) / 1000.0;
    return lockStaleAfter <= age;
}

// A failed removal does not change the outcome of the run. The file left behind turns later starts
// away until it is old enough to be stale.
void ApplicationDataMigrator::releaseMigrationLock(const MigrationLockFile& lock) const
{
    ignoringErrors([&] { lock.removeFromItsPath(); });
}

// ---- whole-folder move --------------------------------------------------------------------------

ApplicationDataMigrationResult ApplicationDataMigrator::moveWholeRoot(const Locations& at) const
{
    MigrationJournal journal = newJournal(at, Mode::wholeRoot);
    // The identity must be read and journalled before the first move. Otherwise a run stopped in
    // between would leave a folder that nothing could match to this migration.
    journal.rootIdentity = readRootIdentity(at.source, *fileSystem);
    fileSystem->writeAtomically(at.journal, writeMigrationRecord(journal));
    reached(Checkpoint::journalWritten);
    moveFromSource(at, journal);
    // The receipt is already written, so a journal that cannot be deleted does no harm: the next
    // run finds the receipt first and returns.
    ignoringErrors([&] { fileSystem->removeItem(at.journal); });
    reached(Checkpoint::journalDeleted);
    return {State::migrated, at.receipt, LoginItemIdentityMigrationStatus::pending};
}

// Moves the folder in two steps, source to staging and staging to destination, so its identity is
// confirmed before it takes the current name. An error from completeWholeRoot arrives here after
// that method has already rolled back; the second rollback then finds the source in place, moves
// nothing and rethrows the error.
void ApplicationDataMigrator::moveFromSource(const Locations& at, const MigrationJournal& journal) const
{
    try {
        fileSystem->moveItem(at.source, at.staging);
        reached(Checkpoint::movedToStaging);
        if (readRootIdentity(at.staging, *fileSystem) != journal.rootIdentity)
            throw Error::invalidJournal(QCoreApplication::translate("Localizable", "staging 目录的文件系统身份发生变化"));
        fileSystem->moveItem(at.staging, at.destination);
        reached(Checkpoint::movedToDestination);
        completeWholeRoot(at, journal);
    } catch (...) {
        rollBackAndThrow(at, std::current_exception());
    }
}

// Has its own rollback because a resumed run calls it directly, without moveFromSource around it.
void ApplicationDataMigrator::completeWholeRoot(const Locations& at, const MigrationJournal& journal) const
{
    try {
        completeWholeRootSteps(at, journal);
    } catch (...) {
        rollBackAndThrow(at, std::current_exception());
    }
}

void ApplicationDataMigrator::completeWholeRootSteps(const Locations& at, const MigrationJournal& journal) const
{
    if (readRootIdentity(at.destination, *fileSystem) != journal.rootIdentity)
        throw Error::invalidJournal(QCoreApplication::translate("Localizable", "目标目录的文件系统身份发生变化"));
    // Runs before the receipt exists, so an exception from the hook still sends the folder back to
    // its old place.
    afterDestinationMove();
    // Commits the migration. The identity is certain to be set: moveWholeRoot fills it in, and
    // resumeWholeRootMigration refuses a journal that lacks it.
    fileSystem->writeAtomically(at.receipt, writeMigrationRecord(receiptFor(journal, *journal.rootIdentity)));
    reached(Checkpoint::receiptWritten);
}

// Does not return normally. The caller gets the original error if the rollback worked, or
// recoveryRequired if it did not.
void ApplicationDataMigrator::rollBackAndThrow(const Locations& at, std::exception_ptr cause) const
{
    rollbackMigration(at, cause);  // its own failure leaves in place of the cause
    std::rethrow_exception(cause);
}

// ---- resume, reconciliation, rollback -----------------------------------------------------------

ApplicationDataMigrationResult ApplicationDataMigrator::resumeWholeRootMigration(const MigrationJournal& journal,
                                                                                 const Locations& at) const
{
    if (journal.mode != Mode::wholeRoot || !journal.rootIdentity)
        throw Error::invalidJournal(QCoreApplication::translate("Localizable", "整根迁移缺少目录文件系统身份"));

    // The folder should be in exactly one of its three places. After a stop between the two moves
    // only staging exists, which gives 1 and goes on. Source and staging together give 2, and a
    // lost folder gives 0; both stop here with nothing moved.
    QStringList present;
    for (const QString& place : {at.source, at.staging, at.destination}) {
        if (fileSystem->exists(place))
            present.append(place);
    }
    if (present.size() != 1)
        throw Error::recoveryRequired(QCoreApplication::translate("Localizable", "事务目录数量异常；保留 source、staging 与 destination 供人工检查"));
    const QString& found = present.constFirst();
    // A folder in the right place may still be a different one, for instance created by the old
    // application since the stop. The identity tells them apart before anything is moved.
    if (readRootIdentity(found, *fileSystem) != *journal.rootIdentity)
        throw Error::invalidJournal(QCoreApplication::translate("Localizable", "事务目录的文件系统身份与日志不一致：") + found);

    // Goes on from where the folder is. At the source both moves are still to do, at staging only
    // the second, and at the destination only the identity check, the hook and the receipt.
    if (found == at.source) {
        moveFromSource(at, journal);
    } else {
        if (found == at.staging) {
            // Not covered by a rollback: if this move fails, the journal stays, and the next run
            // can try again from staging.
            fileSystem->moveItem(at.staging, at.destination);
            reached(Checkpoint::movedToDestination);
        }
        completeWholeRoot(at, journal);
    }
    ignoringErrors([&] { fileSystem->removeItem(at.journal); });
    reached(Checkpoint::journalDeleted);
    return {State::resumed, at.receipt, LoginItemIdentityMigrationStatus::pending};
}

void ApplicationDataMigrator::rollbackMigration(const Locations& at, const std::exception_ptr& cause) const
{
    // This also covers an error raised just after the receipt was written: the data stays in its
    // new place, the caller still sees the error, and the next run reports alreadyMigrated.
    if (fileSystem->exists(at.receipt))
        return;  // committed: the migration counts as finished

    // The message carries both errors, since the failed move back would otherwise hide what
    // started the rollback.
    auto moveBack = [&](const QString& from) {
        try {
            fileSystem->moveItem(from, at.source);
        } catch (...) {
            throw Error::recoveryRequired(QCoreApplication::translate("Localizable", "回滚失败：") + describeMigrationFailure(std::current_exception())
                                          + QCoreApplication::translate("Localizable", "；原始错误：") + describeMigrationFailure(cause));
        }
    };
    // The folder is moved back only when it is the sole one of the three. With two present,
    // neither branch runs and nothing is overwritten.
    const bool source = fileSystem->exists(at.source);
    const bool staging = fileSystem->exists(at.staging);
    const bool destination = fileSystem->exists(at.destination);
    if (staging && !source && !destination)
        moveBack(at.staging);
    else if (destination && !source && !staging)
        moveBack(at.destination);

    // Looks at the disk again instead of relying on the values above, because the move back may
    // have changed them. If the source is not the only folder left, the journal is kept as
    // evidence.
    if (!(fileSystem->exists(at.source) && !fileSystem->exists(at.staging) && !fileSystem->exists(at.destination)))
        throw Error::recoveryRequired(QCoreApplication::translate("Localizable", "自动回滚无法确认唯一数据根；原始错误：") + describeMigrationFailure(cause));
    // If the journal stays behind, the next run finds the folder at the source with the same
    // identity and starts the move again.
    ignoringErrors([&] { fileSystem->removeItem(at.journal); });
}

ApplicationDataMigrationResult ApplicationDataMigrator::reconcileDataRoots(const MigrationJournal& journal,
                                                                           const Locations& at, State state) const
{
    // A merge joins two folders entry by entry, so no single identity could describe it. A journal
    // that has one, or another mode, does not belong to this path.
    if (journal.mode != Mode::reconcile || journal.rootIdentity)
        throw Error::invalidJournal(QCoreApplication::translate("Localizable", "并存目录迁移日志的模式或目录身份字段无效"));

    // Shared by the normal end and by a run that finds the legacy folder already gone. The receipt
    // comes first: if deleting the journal or an old report then fails, the migration is still
    // complete.
    auto finish = [&] {
        const RootIdentity identity = readRootIdentity(at.destination, *fileSystem);
        fileSystem->writeAtomically(at.receipt, writeMigrationRecord(receiptFor(journal, identity)));
        reached(Checkpoint::receiptWritten);
        ignoringErrors([&] { fileSystem->removeItem(at.journal); });
        ignoringErrors([&] {
            if (fileSystem->exists(at.report))
                fileSystem->removeItem(at.report);
        });
        reached(Checkpoint::journalDeleted);
        return ApplicationDataMigrationResult{state, at.receipt, LoginItemIdentityMigrationStatus::pending};
    };

    if (!fileSystem->exists(at.source)) {
        // An earlier run got as far as removing the legacy folder.
        if (!fileSystem->isDirectoryFollowingLinks(at.destination))
            throw Error::sourceIsNotDirectory(at.destination);
        return finish();
    }
    if (!fileSystem->isDirectoryFollowingLinks(at.source))
        throw Error::sourceIsNotDirectory(at.source);
    if (!fileSystem->isDirectoryFollowingLinks(at.destination))
        throw Error::sourceIsNotDirectory(at.destination);

    // Progress is not stored, because the disk shows it. If a, b and c were to be moved and the
    // run stopped after a, then a is gone from the legacy folder and the new plan holds just b and
    // c.
    Plan plan;
    compareDataTrees(at.source, at.destination, QString(), plan);
    if (!plan.conflicts.isEmpty()) {
        // No file has been touched in this run yet, so both folders are as they were when it
        // started.
        writeRecoveryReport(at, plan.conflicts);
        throw Error::reconciliationConflicts(at.report);
    }

    // A resumed merge keeps the journal it was started with. For a new one it has to be on disk
    // before the first action, so that a half-merged state is recognised.
    if (!fileSystem->exists(at.journal)) {
        fileSystem->writeAtomically(at.journal, writeMigrationRecord(journal));
        reached(Checkpoint::journalWritten);
    }

    for (const ReconciliationAction& action : plan.actions) {
        if (action.kind == ReconciliationAction::Kind::move) {
            // The plan may be out of date by now. Checking both ends again keeps a file that has
            // appeared at the destination from being replaced.
            if (!fileSystem->exists(action.source) || fileSystem->exists(action.destination))
                throw Error::recoveryRequired(QCoreApplication::translate("Localizable", "reconcile move 的源或目标状态已经变化：") + action.source);
            fileSystem->moveItem(action.source, action.destination);
        } else {
            // This is the one action that destroys a copy, so the contents are compared again
            // right before it. An error here is not rolled back: the journal stays, and the next
            // run plans from what is left.
            if (!sameFileContents(action.source, action.destination))
                throw Error::recoveryRequired(QCoreApplication::translate("Localizable", "reconcile 去重前内容发生变化：") + action.source);
            fileSystem->removeItem(action.source);
        }
        reached(Checkpoint::reconcileActionApplied);
    }

    // The actions take away files and whole subfolders, but leave behind the folders that exist on
    // both sides. Anything added after the planning keeps its folder, and so the root, in place,
    // and the next check stops the run.
    removeEmptyDirectories(at.source);
    if (fileSystem->exists(at.source))
        throw Error::recoveryRequired(QCoreApplication::translate("Localizable", "reconcile 完成后旧数据根仍包含文件：") + at.source);
    reached(Checkpoint::legacyRootRemoved);
    afterDestinationMove();
    return finish();
}

// Fills the plan without changing the disk. If legacy has x/a and x/b, and the counterpart has
// only an equal x/b, the result is a move for x/a and a removeDuplicate for x/b. The shared folder
// x gets no action of its own.
void ApplicationDataMigrator::compareDataTrees(const QString& legacy, const QString& counterpart,
                                               const QString& relativePath, Plan& plan) const
{
    QStringList names = fileSystem->contentsOfDirectory(legacy);
    std::stable_sort(names.begin(), names.end(), scalarLess);
    for (const QString& name : names) {
        const QString entryPath = relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
        const QString entry = join(legacy, name);
        const QString other = join(counterpart, name);
        // A dangling link counts as a counterpart, so that moving onto it is never planned.
        if (!fileSystem->exists(other)) {
            // A folder that is missing on the other side is moved in one piece, so its contents
            // are not walked.
            plan.actions.append({ReconciliationAction::Kind::move, entry, other});
            continue;
        }
        const FileType entryType = readFileType(entry, *fileSystem);
        const FileType otherType = readFileType(other, *fileSystem);
        // A link and a regular file conflict even if the link leads to the same content, since
        // types are compared before contents.
        if (entryType != otherType) {
            plan.conflicts.append({entryPath, QCoreApplication::translate("Localizable", "文件类型不同")});
        } else if (entryType == FileType::directory) {
            compareDataTrees(entry, other, entryPath, plan);
        } else if (entryType == FileType::regular || entryType == FileType::symbolicLink) {
            if (sameFileContents(entry, other))
                plan.actions.append({ReconciliationAction::Kind::removeDuplicate, entry, other});
            else
                plan.conflicts.append({entryPath, QCoreApplication::translate("Localizable", "同名内容不同")});
        } else {
            // Anything that is not a folder, a regular file or a link cannot be compared by
            // content, so it needs a person's decision.
            plan.conflicts.append({entryPath, QCoreApplication::translate("Localizable", "暂不支持的文件类型")});
        }
    }
}

// Decides whether a legacy entry may be deleted as a duplicate, so each case it cannot compare
// returns false. The cheap checks on type, size and identity come first, and the bytes are read
// only when those leave the answer open.
bool ApplicationDataMigrator::sameFileContents(const QString& first, const QString& second) const
{
    const ItemAttributes a = fileSystem->requireAttributes(first);
    const ItemAttributes b = fileSystem->requireAttributes(second);
    if (a.type != b.type)
        return false;
    // Links are equal when their stored targets are equal; what the targets contain is not looked
    // at.
    if (a.type == FileType::symbolicLink)
        return fileSystem->symbolicLinkDestination(first) == fileSystem->symbolicLinkDestination(second);
    if (a.type != FileType::regular)
        return false;
    if (a.size != b.size)
        return false;
    if (a.deviceNumber == b.deviceNumber && a.fileNumber == b.fileNumber)
        return true;  // one file, two names
    PosixFileSystem::Reader readerA(first);
    PosixFileSystem::Reader readerB(second);
    // Both readers have to cut equal content at the same points, because chunks are compared
    // whole. Two empty chunks mean that both files ended without a difference, so two empty files
    // are equal after the first round.
    for (;;) {
        const QByteArray chunkA = readerA.read(comparisonChunkBytes);
        const QByteArray chunkB = readerB.read(comparisonChunkBytes);
        if (chunkA != chunkB)
            return false;
        if (chunkA.isEmpty())
            return true;
    }
}

// Works from the deepest level up, so a folder that held only empty folders is itself empty when
// its turn comes. With root/a/b all empty, b goes first, then a, then root; a single file in a
// keeps both a and root. Links to folders are not entered.
void ApplicationDataMigrator::removeEmptyDirectories(const QString& folder) const
{
    if (!fileSystem->exists(folder))
        return;
    for (const QString& name : fileSystem->contentsOfDirectory(folder)) {
        const QString entry = join(folder, name);
        std::optional<FileType> type;
        try {
            type = readFileType(entry, *fileSystem);
        } catch (...) {
            // An entry whose type cannot be read is left alone, and by still being there it keeps
            // its parent from being removed.
            continue;
        }
        if (type == FileType::directory)
            removeEmptyDirectories(entry);
    }
    // The folder is listed again because the loop may have emptied it since the first listing.
    if (fileSystem->contentsOfDirectory(folder).isEmpty())
        fileSystem->removeItem(folder);
}

// ---- JSON forms ---------------------------------------------------------------------------------

namespace json {

// Uses the same number helper as the receipt, so both records write these identifiers in one form.
template<> QJsonValue encode(const ApplicationDataMigrator::RootIdentity& value)
{
    return ObjectWriter()
        .setRaw(QStringLiteral("deviceIdentifier"), encodeFileSystemNumber(value.deviceIdentifier))
        .setRaw(QStringLiteral("fileIdentifier"), encodeFileSystemNumber(value.fileIdentifier));
}

// The values fill the struct by position, device first and file second, so the two lines must not
// be swapped.
template<> ApplicationDataMigrator::RootIdentity decode<ApplicationDataMigrator::RootIdentity>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    return {requiredFileSystemNumber(reader, QStringLiteral("deviceIdentifier")),
            requiredFileSystemNumber(reader, QStringLiteral("fileIdentifier"))};
}

// The identity is set as optional because only whole-folder journals have one.
template<> QJsonValue encode(const ApplicationDataMigrator::MigrationJournal& value)
{
    return ObjectWriter()
        .set(QStringLiteral("version"), value.version)
        .set(QStringLiteral("migrationIdentifier"), value.migrationIdentifier)
        .set(QStringLiteral("sourceBundleIdentifier"), value.sourceBundleIdentifier)
        .set(QStringLiteral("destinationBundleIdentifier"), value.destinationBundleIdentifier)
        .set(QStringLiteral("startedAt"), value.startedAt)
        .set(QStringLiteral("mode"), value.mode)
        .setOptional(QStringLiteral("rootIdentity"), value.rootIdentity);
}

// A missing identity is accepted here, since whether it is allowed depends on the mode. The resume
// and merge methods check that pairing before they act.
template<>
ApplicationDataMigrator::MigrationJournal decode<ApplicationDataMigrator::MigrationJournal>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    ApplicationDataMigrator::MigrationJournal journal;
    journal.version = reader.required<qint64>(QStringLiteral("version"));
    journal.migrationIdentifier = reader.required<QUuid>(QStringLiteral("migrationIdentifier"));
    journal.sourceBundleIdentifier = reader.required<QString>(QStringLiteral("sourceBundleIdentifier"));
    journal.destinationBundleIdentifier = reader.required<QString>(QStringLiteral("destinationBundleIdentifier"));
    journal.startedAt = reader.required<QDateTime>(QStringLiteral("startedAt"));
    journal.mode = reader.required<ApplicationDataMigrator::MigrationMode>(QStringLiteral("mode"));
    journal.rootIdentity = reader.optional<ApplicationDataMigrator::RootIdentity>(QStringLiteral("rootIdentity"));
    return journal;
}

// The path is relative to the data roots, with "." for the root itself, and the reason is the
// translated text as it was when the conflict was found.
template<> QJsonValue encode(const ApplicationDataMigrator::RecoveryReport::Conflict& value)
{
    return ObjectWriter()
        .set(QStringLiteral("relativePath"), value.relativePath)
        .set(QStringLiteral("reason"), value.reason);
}

template<>
ApplicationDataMigrator::RecoveryReport::Conflict decode<ApplicationDataMigrator::RecoveryReport::Conflict>(
    const QJsonValue& value)
{
    const ObjectReader reader(value);
    return {reader.required<QString>(QStringLiteral("relativePath")), reader.required<QString>(QStringLiteral("reason"))};
}

// The conflicts are written in the order they have in the report, which writeRecoveryReport has
// already sorted by path.
template<> QJsonValue encode(const ApplicationDataMigrator::RecoveryReport& value)
{
    return ObjectWriter()
        .set(QStringLiteral("version"), value.version)
        .set(QStringLiteral("createdAt"), value.createdAt)
        .set(QStringLiteral("sourceBundleIdentifier"), value.sourceBundleIdentifier)
        .set(QStringLiteral("destinationBundleIdentifier"), value.destinationBundleIdentifier)
        .set(QStringLiteral("conflicts"), value.conflicts);
}

// Every field is required, including the conflict list, and each list element is read by the
// Conflict decoder above.
template<>
ApplicationDataMigrator::RecoveryReport decode<ApplicationDataMigrator::RecoveryReport>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    ApplicationDataMigrator::RecoveryReport report;
    report.version = reader.required<qint64>(QStringLiteral("version"));
    report.createdAt = reader.required<QDateTime>(QStringLiteral("createdAt"));
    report.sourceBundleIdentifier = reader.required<QString>(QStringLiteral("sourceBundleIdentifier"));
    report.destinationBundleIdentifier = reader.required<QString>(QStringLiteral("destinationBundleIdentifier"));
    report.conflicts = reader.required<QList<ApplicationDataMigrator::RecoveryReport::Conflict>>(QStringLiteral("conflicts"));
    return report;
}

}  // namespace json

}  // namespace sovri
