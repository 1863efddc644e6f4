/*
 * Runs the application data migrator on real folders in a temporary directory and checks what is
 * on disk after success, refusal, rollback, a contested lock and a crash. Folder contents are
 * written as sorted text entries: build() makes a folder from them, tree() reads it back, and
 * merged() predicts the result of a reconciliation. Tests that touch the disk each make their own
 * Sandbox, so they share no folders. The file system subclasses inject a failure, a foreign change
 * or a pause at one operation, while the migrator's hooks do so between its steps. Races over the
 * lock use forked processes, and those over a stale lock are put in order by bytes sent through
 * pipes.
 */
#include "core/storage/Storage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace sovri;
using Kind = ApplicationDataMigrationError::Kind;
using State = ApplicationDataMigrationResult::State;
using Checkpoint = ApplicationDataMigrator::Checkpoint;

// The test tables carry both enums through QVariant, which needs them declared as metatypes. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Checkpoint)

namespace {

// Differs from the 0 returned by a child that runs past its fault point and from the -1 for a
// child ended by a signal, so a fault point that is not reached makes crashThenResume fail.
constexpr int crashed = 77;  // exit status of a child that stopped at its fault point

// Serves as the migrator's clock, so lock ages and the times in records can be compared exactly.
// It has no milliseconds, as the journal's text form "2026-03-01T08:15:30Z" shows none.
const QDateTime fixedNow(QDate(2026, 3, 1), QTime(8, 15, 30), Qt::UTC);

// Gives the bytes that POSIX calls expect for a path. The result is a temporary, so constData() on
// it is valid only until the end of the full expression and must not be stored.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Makes missing parent folders and replaces what the file held. The file is flushed and closed on
// return, so a later read or child process sees all the bytes. A failed QVERIFY2 leaves this
// helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// Builds a folder from entries "relative/path=kind:content": file:<bytes>, link:<target>, dir:,
// fifo:, or big:<size>:<last byte> for a file of <size> bytes.
void build(const QString& root, const QStringList& entries)
{
    // Made even when there are no entries, so build(path, {}) gives an empty folder.
    QDir().mkpath(root);
    for (const QString& entry : entries) {
        // The first equals sign ends the path, so content may hold more of them but a path may
        // not. "Models/m.bin=big:3000000:x" splits into the path "Models/m.bin" and the form
        // "big:3000000:x".
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString path = root + QLatin1Char('/') + entry.left(equals);
        const QString form = entry.mid(equals + 1);
        const QString kind = form.section(QLatin1Char(':'), 0, 0);
        // Takes everything after the first colon, so later colons survive: "big:3000000:x" leaves
        // "3000000:x".
        const QString content = form.section(QLatin1Char(':'), 1);
        // Parents come from the path itself, so "Audio/a.caf" needs no entry of its own for Audio
        // and entries may come in any order.
        QDir().mkpath(QFileInfo(path).path());
        if (kind == QLatin1String("file")) {
            writeFile(path, content.toUtf8());
        } else if (kind == QLatin1String("link")) {
            // The target is stored as written and is not checked, so "link:nowhere" makes a
            // dangling link and a plain name points within the link's own folder.
            QVERIFY(::symlink(native(content).constData(), native(path).constData()) == 0);
        } else if (kind == QLatin1String("dir")) {
            QDir().mkpath(path);
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(native(path).constData(), 0600) == 0);
        } else if (kind == QLatin1String("big")) {
            // One byte short of the size, since the last byte is added next: 3000000 with x gives
            // 2999999 times 'a' and then 'x'. The size must be at least 1.
            QByteArray bytes(content.section(QLatin1Char(':'), 0, 0).toInt() - 1, 'a');
            bytes += content.section(QLatin1Char(':'), 1).toLatin1();
            writeFile(path, bytes);
        }
    }
}

// Everything below a folder, links and special files as themselves, in the notation of build().
QStringList tree(const QString& root, const QString& prefix = QString())
{
    // A root that is missing or is a plain file lists nothing and gives an empty result, not an
    // error.
    QStringList result;
    QDir directory(root);
    // Hidden brings in dot files, and System brings in pipes and dangling links, which QDir leaves
    // out by default. Without NoDotAndDotDot the recursion below would walk into the folder itself
    // and its parent.
    const QStringList names = directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    for (const QString& name : names) {
        const QString path = root + QLatin1Char('/') + name;
        const QString relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        // lstat describes a link itself, so a link to a folder is listed as a link and not walked
        // into.
        struct stat status {};
        ::lstat(native(path).constData(), &status);
        if (S_ISLNK(status.st_mode)) {
            // symLinkTarget() gives an absolute path, so only its last part is kept to match what
            // build() was given. This round trip holds for targets that are a single name, such as
            // "history.json".
            result << relative + QStringLiteral("=link:") + QFile::symLinkTarget(path).section(QLatin1Char('/'), -1);
        } else if (S_ISDIR(status.st_mode)) {
            // Only an empty folder gets an entry of its own; any other shows through the paths of
            // what it holds.
            const QStringList inside = tree(path, relative);
            if (inside.isEmpty())
                result << relative + QStringLiteral("=dir:");
            result << inside;
        } else if (S_ISFIFO(status.st_mode)) {
            result << relative + QStringLiteral("=fifo:");
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            // Up to 4096 bytes the content is quoted in full. Above that the size and the last
            // byte stand for it, which keeps a failed comparison readable: 3000000 bytes ending in
            // x become "big:3000000:x".
            if (bytes.size() > 4096)
                result << relative + QStringLiteral("=big:%1:%2").arg(bytes.size()).arg(QLatin1Char(bytes.back()));
            else
                result << relative + QStringLiteral("=file:") + QString::fromUtf8(bytes);
        }
    }
    // Sorts whole entries by character code, so dot files come first and capitals before small
    // letters. Expected lists have to be sorted the same way before they are compared.
    result.sort();
    return result;
}

// The receipt is written into the migrated folder itself, so it has to go before that folder is
// compared with the data it should hold. The equals sign in the prefix keeps the match to that
// exact name at the top level.
QStringList withoutReceipt(QStringList entries)
{
    entries.removeIf([](const QString& e) { return e.startsWith(QLatin1String(".sovri-data-migration-v1.receipt.json=")); });
    return entries;
}

// Current entries, plus the legacy entries whose path the current folder lacks.
QStringList merged(const QStringList& current, const QStringList& legacy)
{
    // Compares paths only and lets the current entry win, so the prediction holds for folders
    // without conflicts. With ".keep=file:" as current and the five entries of legacyData as
    // legacy, the result is six sorted entries.
    QStringList result = current;
    for (const QString& entry : legacy) {
        const QString path = entry.section(QLatin1Char('='), 0, 0);
        const bool taken = std::any_of(current.begin(), current.end(), [&](const QString& c) {
            return c.section(QLatin1Char('='), 0, 0) == path;
        });
        if (!taken)
            result << entry;
    }
    result.sort();
    return result;
}

// Device and inode number stay the same when a folder is renamed within a file system, but a copy
// gets a new inode. Equal identities before and after therefore show that the folder was moved and
// not rebuilt. A missing path gives a default identity.
ApplicationDataMigrator::RootIdentity identityOf(const QString& path)
{
    struct stat status {};
    if (::lstat(native(path).constData(), &status) != 0)
        return {};
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

mode_t permissionsOf(const QString& path)
{
    struct stat status {};
    ::lstat(native(path).constData(), &status);
    // Drops the file type bits and keeps the permission, set-id and sticky bits: 040700 for a
    // folder becomes 0700.
    return status.st_mode & 07777;
}

// Sets access and modification time alike, which lets a test give a lock any age. A time of 1500
// ms becomes 1 second and 500000000 nanoseconds; the nanosecond part must not be negative, so
// times start at the epoch.
void setModified(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
    QVERIFY(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

// A dangling link counts as existing here, whereas QFile::exists() would follow it and say no.
bool exists(const QString& path)
{
    struct stat status {};
    return ::lstat(native(path).constData(), &status) == 0;
}

// One pair of data folders in a private Application Support folder.
struct Sandbox {
    // Members are initialised in this order and each path builds on an earlier one, so the
    // temporary folder has to come first. It is also destroyed last, and its contents go with it.
    QTemporaryDir temporary;
    // Only named here, not created. Tests rely on this to see whether a run made the parent
    // folder.
    QString parent = temporary.filePath(QStringLiteral("share"));
    QString source = parent + QStringLiteral("/com.dolvane.quorrel");
    QString destination = parent + QStringLiteral("/app.sovri.mac");
    // The receipt lives inside the current folder and moves with it, while the lock, journal,
    // staging folder and report lie beside the two data folders.
    QString receipt = destination + QStringLiteral("/.sovri-data-migration-v1.receipt.json");
    QString lock = parent + QStringLiteral("/.sovri-data-migration-v1.lock");
    QString journal = parent + QStringLiteral("/.sovri-data-migration-v1.journal.json");
    QString staging = parent + QStringLiteral("/.app.sovri.mac.migration-staging-v1");
    QString report = parent + QStringLiteral("/.sovri-data-migration-v1.recovery.json");

    ApplicationDataMigrationResult migrate(const ApplicationDataMigrator& migrator) const
    {
        return migrator.migrateIfNeeded(ApplicationPaths(source), ApplicationPaths(destination));
    }
    // Lists hidden names too, so comparing with the single name "app.sovri.mac" proves at once
    // that the legacy folder, lock, journal, staging folder and report are all gone.
    QStringList parentEntries() const
    {
        return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    ApplicationDataMigrationReceipt readReceipt() const
    {
        return readMigrationRecord<ApplicationDataMigrationReceipt>(PosixFileSystem::shared().readFile(receipt));
    }
};

// The time is captured by value because the migrator outlives the parameter. Only the migrator's
// clock is replaced: files still get their times from the system, so tests either call
// setModified() or pass a clock based on the real time.
ApplicationDataMigrator clockedMigrator(const QDateTime& now = fixedNow)
{
    ApplicationDataMigrator migrator;
    migrator.now = [now] { return now; };
    return migrator;
}

// The migration error a call throws; fails the test when it throws nothing or something else.
std::optional<ApplicationDataMigrationError> migrationErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ApplicationDataMigrationError& error) {
        return error;
    } catch (const std::exception& error) {
        qWarning() << "unexpected error:" << error.what();
    }
    // Reached when the call returns normally and after an unexpected exception. An empty optional
    // equals no error, so the caller's comparison fails in both cases, and the warning tells them
    // apart.
    return std::nullopt;
}

// Holds top-level, nested and hidden files and a relative link, so a move that skips one kind
// shows. It is not in the order of tree(), so tests sort a copy before comparing.
const QStringList legacyData = {
    QStringLiteral("history.json=file:[1]"),
    QStringLiteral("Audio/a.caf=file:aaaa"),
    QStringLiteral("Models/m.bin=file:model"),
    QStringLiteral(".hidden=file:h"),
    QStringLiteral("latest=link:history.json"),
};

// Decodes as UTF-8 because the expected conflict reasons are Chinese text, which a Latin-1
// conversion would garble.
QStringList entries(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result << QString::fromUtf8(text);
    return result;
}

// Runs `body` in a child process and returns its exit status; the child never returns.
int inChild(const std::function<int()>& body)
{
    // The child leaves through _exit, which runs no destructors and no exit handlers. Otherwise
    // its copy of the Sandbox would delete the temporary folder while the parent still uses it.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status lies between 0 and 255, so -1 for a child ended by a signal cannot be taken
    // for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file system whose moves onto the legacy folder fail, as when a rollback cannot put data back.
class FailingRollbackFileSystem : public PosixFileSystem {
public:
    QString blockedTarget;
    void moveItem(const QString& from, const QString& to) override
    {
        // Thrown before the base call, so the data has not moved. Moves to any other path pass,
        // which lets the way forward succeed and stops only the way back.
        if (to == blockedTarget)
            throw FileSystemError(EACCES, to);
        PosixFileSystem::moveItem(from, to);
    }
};

// Lets another program change a folder right after the journal is written, between planning and
// applying a reconciliation.
class MeddlingFileSystem : public PosixFileSystem {
public:
    QString journal;
    std::function<void()> meddle;
    void writeAtomically(const QString& path, const QByteArray& bytes) override
    {
        // The journal must be on disk first: the change then falls after the plan is fixed and
        // before its first action.
        PosixFileSystem::writeAtomically(path, bytes);
        // exchange empties the hook before running it, so a later write of the journal does not
        // change the folder a second time.
        if (path == journal && meddle)
            std::exchange(meddle, nullptr)();
    }
};

// Lets another process take over a stale lock right after our look at it.
class LockRacingFileSystem : public PosixFileSystem {
public:
    QString lock;
    QDateTime theirsCreatedAt;
    std::optional<ItemAttributes> attributes(const QString& path) override
    {
        // Read before the lock is swapped, so the caller gets the age of the stale lock while the
        // disk already holds a fresh one.
        std::optional<ItemAttributes> seen = PosixFileSystem::attributes(path);
        if (path == lock && !raced) {
            // Set so that only the first look triggers the swap. A second look reports the new
            // lock as it is.
            raced = true;
            PosixFileSystem::removeItem(lock);
            PosixFileSystem::writeExclusively(lock, "theirs");
            setModified(lock, theirsCreatedAt);
        }
        return seen;
    }

private:
    bool raced = false;
};

// One byte at a time between the test and its child processes.
struct Channel {
    // The first descriptor is the read end, the second the write end. fork() copies both, so a
    // Channel has to exist before the child starts. Bytes are not addressed to anyone, so each
    // direction needs its own Channel.
    int descriptors[2] = {-1, -1};
    Channel() { QVERIFY(::pipe(descriptors) == 0); }
    ~Channel()
    {
        ::close(descriptors[0]);
        ::close(descriptors[1]);
    }
    // The byte waits in the pipe until it is read, so a sender need not find the other side
    // already waiting.
    void send(char byte) const { QVERIFY(::write(descriptors[1], &byte, 1) == 1); }
    // In a child: waits for the test's next byte, and ends the child when the test is gone.
    void awaitGo() const
    {
        char byte = 0;
        if (::read(descriptors[0], &byte, 1) != 1)
            ::_exit(9);
    }
    // The next byte, or 0 when none came within ten seconds.
    char receive() const
    {
        // The tests send only letters, so the 0 for a timeout matches none of them and a stuck
        // child turns into a failed comparison instead of a hang.
        pollfd ready{descriptors[0], POLLIN, 0};
        char byte = 0;
        // poll() returns 0 when the time is up, and the read is then skipped, as it would block on
        // an empty pipe.
        if (::poll(&ready, 1, 10000) != 1 || ::read(descriptors[0], &byte, 1) != 1)
            return 0;
        return byte;
    }
};

// A contender that stops after its look at the lock (and, in a move-aside scheme, after moving the
// lock) until the test lets it go on.
class PausingFileSystem : public PosixFileSystem {
public:
    QString lock;
    const Channel* reports = nullptr;
    const Channel* resume = nullptr;
    std::optional<ItemAttributes> attributes(const QString& path) override
    {
        // Looks first and pauses afterwards, so the contender goes on with what was true before
        // the pause, although another process may have taken the lock meanwhile.
        std::optional<ItemAttributes> seen = PosixFileSystem::attributes(path);
        // Only the first look stops. Later looks run through, so one byte from the test is enough
        // to pass this point.
        if (path == lock && !looked) {
            looked = true;
            pause('l');
        }
        return seen;
    }
    void moveItem(const QString& from, const QString& to) override
    {
        PosixFileSystem::moveItem(from, to);
        // Reports 'm' only if the lock itself is moved away. A contender that gives up without
        // moving it never stops here.
        if (from == lock && !moved) {
            moved = true;
            pause('m');
        }
    }

private:
    // Reports first and then blocks, so the test knows where the contender stands before it acts.
    // Both channels must be set before the first look at the lock.
    void pause(char report)
    {
        reports->send(report);
        resume->awaitGo();
    }
    bool looked = false;
    bool moved = false;
};

// Exit status of a migration in a child: 0 done, 1 locked out, 5 another failure.
int migrationStatus(const std::function<ApplicationDataMigrationResult()>& run)
{
    // Catches everything, since an exception must not unwind from a forked child into its copy of
    // the test. The state is ignored, so 0 means only that the run ended without an error.
    try {
        run();
        return 0;
    } catch (const ApplicationDataMigrationError& error) {
        return error.kind() == Kind::migrationLocked ? 1 : 5;
    } catch (...) {
        return 5;
    }
}

// Children that are killed when a test leaves early.
struct Children {
    // Holds the children not yet waited for. Tests declare it after the Sandbox and the channels,
    // so on an early return the children are gone before the pipes close and the folder is
    // removed.
    QList<pid_t> running;
    pid_t start(const std::function<int()>& body)
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(body());
        running << child;
        return child;
    }
    int wait(pid_t child)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        // Once waited for, the number may be given to another process, so it must leave the list
        // before the destructor sends its signals.
        running.removeAll(child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Children()
    {
        // A failed check returns from the test while children may still block on a pipe. SIGKILL
        // ends them there, and waitpid() then collects them so that no zombies stay.
        for (pid_t child : std::as_const(running)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
};

// A run that stops once the data is in place, the lock held and no receipt written, says 'h', and
// finishes when the test lets it.
pid_t startOwnerThatWaits(Children& children, const Sandbox& box, const Channel& reports, const Channel& resume)
{
    // The body runs in the child before start() returns there, so capturing by reference is
    // enough. The migrator keeps its own clock here, so tests that use this owner work with real
    // time.
    return children.start([&] {
        ApplicationDataMigrator migrator;
        migrator.afterDestinationMove = [&] {
            reports.send('h');
            resume.awaitGo();
        };
        return migrationStatus([&] { return box.migrate(migrator); });
    });
}

}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data supplies a table. Expected messages are compared word for word, so a change to the
// migrator's Chinese texts has to be made here too.
class DataMigrationTest : public QObject {
    Q_OBJECT

private slots:
    // ---- records ---------------------------------------------------------------------------

    void journalFormsDependOnTheMode()
    {
        ApplicationDataMigrator::MigrationJournal journal;
        journal.migrationIdentifier = QUuid::fromString(QStringLiteral("0b4f2c6e-1a2b-4c3d-8e9f-0123456789ab"));
        journal.sourceBundleIdentifier = QStringLiteral("com.dolvane.quorrel");
        journal.destinationBundleIdentifier = QStringLiteral("app.sovri.mac");
        journal.startedAt = fixedNow;
        journal.mode = ApplicationDataMigrator::MigrationMode::reconcile;
        const QByteArray reconcile = writeMigrationRecord(journal);
        // Without a root identity the key is left out altogether, not written as null.
        QVERIFY(!reconcile.contains("rootIdentity"));
        // Parsed from small letters above but written in capitals and without braces, so the text
        // form is fixed whatever the input looked like.
        QVERIFY(reconcile.contains("\"migrationIdentifier\": \"0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB\""));
        QVERIFY(reconcile.contains("\"startedAt\": \"2026-03-01T08:15:30Z\""));
        QVERIFY(reconcile.contains("\n    \"mode\": \"reconcile\""));  // pretty-printed
        QCOMPARE(readMigrationRecord<ApplicationDataMigrator::MigrationJournal>(reconcile), journal);

        journal.mode = ApplicationDataMigrator::MigrationMode::wholeRoot;
        // 18446744073709551615 is the largest unsigned 64-bit number. Neither a double nor a
        // signed 64-bit number can hold it, so its digits are checked in the raw text below and
        // not through QJsonDocument.
        journal.rootIdentity = ApplicationDataMigrator::RootIdentity{66305, 18446744073709551615ULL};
        const QByteArray whole = writeMigrationRecord(journal);
        const QJsonObject identity = QJsonDocument::fromJson(whole).object().value(QStringLiteral("rootIdentity")).toObject();
        // QJsonObject returns its keys in alphabetical order, so this checks which keys there are
        // and not their order in the text.
        QCOMPARE(identity.keys(), (QStringList{QStringLiteral("deviceIdentifier"), QStringLiteral("fileIdentifier")}));
        // The line break without a comma shows that this is the last key of its object.
        QVERIFY(whole.contains("\"fileIdentifier\": 18446744073709551615\n"));
        QCOMPARE(readMigrationRecord<ApplicationDataMigrator::MigrationJournal>(whole), journal);

        QByteArray badMode = reconcile;
        // An unknown mode must raise an error and not fall back to one of the two known modes.
        badMode.replace("\"reconcile\"", "\"merge\"");
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, readMigrationRecord<ApplicationDataMigrator::MigrationJournal>(badMode));
    }

    void receiptNumbersAreExactAndEveryKeyRequired()
    {
        // The two numbers are chosen for their limits: 9223372036854775808 is one more than a
        // signed 64-bit number holds, and 9007199254740993 is the first whole number that a double
        // rounds away.
        ApplicationDataMigrationReceipt receipt{1, QUuid::createUuid(), QStringLiteral("com.dolvane.quorrel"),
                                                QStringLiteral("app.sovri.mac"), fixedNow, 9223372036854775808ULL,
                                                9007199254740993ULL, LoginItemIdentityMigrationStatus::completed};
        const QByteArray bytes = writeMigrationRecord(receipt);
        QVERIFY(bytes.contains("\"rootDeviceIdentifier\": 9223372036854775808,"));
        QVERIFY(bytes.contains("\"rootFileIdentifier\": 9007199254740993,"));
        QCOMPARE(readMigrationRecord<ApplicationDataMigrationReceipt>(bytes), receipt);

        // The next steps edit the record through QJsonDocument, so the identifiers are made small
        // enough to come through it unchanged.
        ApplicationDataMigrationReceipt small = receipt;
        small.rootDeviceIdentifier = 2049;
        small.rootFileIdentifier = 131073;
        QJsonObject object = QJsonDocument::fromJson(writeMigrationRecord(small)).object();
        // Shows that the text QJsonDocument writes can be read when complete, so the failure after
        // the key is removed comes from the missing key alone.
        QCOMPARE(readMigrationRecord<ApplicationDataMigrationReceipt>(QJsonDocument(object).toJson()), small);
        object.remove(QStringLiteral("loginItemStatus"));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError,
                                 readMigrationRecord<ApplicationDataMigrationReceipt>(QJsonDocument(object).toJson()));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, readMigrationRecord<ApplicationDataMigrationReceipt>(
                                                          R"({"rootDeviceIdentifier": 18446744073709551616})"));
    }

    void reconciliationFlagFollowsTheStatus_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("status");  // -1 for absent
        QTest::addColumn<bool>("required");
        // The rows show that the status decides: alreadyMigrated gives false for completed and for
        // requiresUserReview but true for pending, and a result without a status asks for nothing.
        QTest::newRow("no legacy data") << State::noLegacyData << -1 << false;
        QTest::newRow("current data") << State::currentDataAlreadyPresent << -1 << false;
        QTest::newRow("migrated") << State::migrated << int(LoginItemIdentityMigrationStatus::pending) << true;
        QTest::newRow("already, completed") << State::alreadyMigrated << int(LoginItemIdentityMigrationStatus::completed) << false;
        QTest::newRow("already, review") << State::alreadyMigrated << int(LoginItemIdentityMigrationStatus::requiresUserReview) << false;
        QTest::newRow("already, pending") << State::alreadyMigrated << int(LoginItemIdentityMigrationStatus::pending) << true;
    }
    void reconciliationFlagFollowsTheStatus()
    {
        QFETCH(State, state);
        QFETCH(int, status);
        QFETCH(bool, required);
        ApplicationDataMigrationResult result{state, std::nullopt, std::nullopt};
        if (status >= 0)
            result.loginItemStatus = LoginItemIdentityMigrationStatus(status);
        QCOMPARE(result.requiresLoginItemReconciliation(), required);
    }

    // ---- the decision tree -----------------------------------------------------------------

    void neitherFolderLeavesOnlyTheParent()
    {
        Sandbox box;
        // The parent folder does not exist before this call. Afterwards it must exist and be
        // empty, so a lock taken on the way is gone too.
        const auto result = box.migrate(clockedMigrator());
        QCOMPARE(result, (ApplicationDataMigrationResult{State::noLegacyData, std::nullopt, std::nullopt}));
        QVERIFY(QFileInfo(box.parent).isDir());
        QCOMPARE(box.parentEntries(), QStringList());
    }

    void onlyTheCurrentFolderIsMadeOwnerOnly()
    {
        Sandbox box;
        build(box.destination, {QStringLiteral("history.json=file:[]")});
        // Set with chmod because the mode mkpath() gives depends on the umask. The run has to
        // bring 0755 down to 0700.
        QVERIFY(::chmod(native(box.destination).constData(), 0755) == 0);
        const auto result = box.migrate(clockedMigrator());
        QCOMPARE(result, (ApplicationDataMigrationResult{State::currentDataAlreadyPresent, std::nullopt, std::nullopt}));
        QCOMPARE(permissionsOf(box.destination), mode_t(0700));
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
    }

    void wholeFolderMoveKeepsTheFolderItself()
    {
        Sandbox box;
        build(box.source, legacyData);
        // Taken before the run, since the path no longer exists afterwards.
        const auto before = identityOf(box.source);
        const auto result = box.migrate(clockedMigrator());
        QCOMPARE(result, (ApplicationDataMigrationResult{State::migrated, box.receipt, LoginItemIdentityMigrationStatus::pending}));
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
        QStringList expected = legacyData;
        expected.sort();
        QCOMPARE(withoutReceipt(tree(box.destination)), expected);
        // The same inode under the new name: the folder was renamed with everything in it, not
        // copied.
        QCOMPARE(identityOf(box.destination), before);
        const auto receipt = box.readReceipt();
        QCOMPARE(receipt.rootDeviceIdentifier, before.deviceIdentifier);
        QCOMPARE(receipt.rootFileIdentifier, before.fileIdentifier);
        QCOMPARE(receipt.completedAt, fixedNow);
        QCOMPARE(receipt.sourceBundleIdentifier, QStringLiteral("com.dolvane.quorrel"));
        QCOMPARE(receipt.loginItemStatus, LoginItemIdentityMigrationStatus::pending);
        QCOMPARE(permissionsOf(box.destination), mode_t(0700));
    }

    void emptyCurrentFolderIsReplaced()
    {
        Sandbox box;
        build(box.source, legacyData);
        QDir().mkpath(box.destination);
        const auto before = identityOf(box.source);
        QCOMPARE(box.migrate(clockedMigrator()).state, State::migrated);
        // The current path now leads to the legacy folder itself, so the empty folder was replaced
        // and not filled. Once it holds a single entry, the next test shows, it is kept.
        QCOMPARE(identityOf(box.destination), before);
        QVERIFY(!exists(box.source));
    }

    void hiddenFileInCurrentFolderMeansReconciliation()
    {
        Sandbox box;
        build(box.source, legacyData);
        // An empty hidden file is enough to make the folder count as used. The run then keeps this
        // folder and its identity and brings the legacy entries into it.
        build(box.destination, {QStringLiteral(".keep=file:")});
        const auto current = identityOf(box.destination);
        QCOMPARE(box.migrate(clockedMigrator()).state, State::migrated);
        QCOMPARE(identityOf(box.destination), current);
        QCOMPARE(withoutReceipt(tree(box.destination)), merged({QStringLiteral(".keep=file:")}, legacyData));
        QCOMPARE(box.readReceipt().rootFileIdentifier, current.fileIdentifier);
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
    }

    void finishedMigrationAnswersWithoutTheLock()
    {
        Sandbox box;
        build(box.source, legacyData);
        box.migrate(clockedMigrator());
        // A live lock would make any locked run fail; the receipt is answered before it.
        writeFile(box.lock, "{}");
        // Gives the lock an age of zero by the migrator's clock, so it cannot pass for stale.
        setModified(box.lock, fixedNow);
        const auto result = box.migrate(clockedMigrator());
        QCOMPARE(result, (ApplicationDataMigrationResult{State::alreadyMigrated, box.receipt,
                                                         LoginItemIdentityMigrationStatus::pending}));
        // The lock belongs to someone else and is still there, so the run neither took it over nor
        // cleaned it up.
        QVERIFY(exists(box.lock));
    }

    void receiptOfAnotherIdentityMovesNothing()
    {
        Sandbox box;
        build(box.source, legacyData);
        // A well-formed receipt with a foreign source identifier and made-up root numbers, so it
        // is refused for what it says and not for its syntax.
        ApplicationDataMigrationReceipt foreign{1, QUuid::createUuid(), QStringLiteral("org.example.other"),
                                                QStringLiteral("app.sovri.mac"), fixedNow, 1, 2,
                                                LoginItemIdentityMigrationStatus::pending};
        build(box.destination, {});
        writeFile(box.receipt, writeMigrationRecord(foreign));
        const auto error = migrationErrorOf([&] { box.migrate(clockedMigrator()); });
        QCOMPARE(error, ApplicationDataMigrationError::invalidReceipt(box.receipt));
        QStringList expected = legacyData;
        expected.sort();
        QCOMPARE(tree(box.source), expected);
    }

    void legacyFolderThatReappearsIsReported()
    {
        Sandbox box;
        build(box.source, legacyData);
        box.migrate(clockedMigrator());
        // An empty folder is enough: the legacy path merely existing beside a receipt stops the
        // run.
        QDir().mkpath(box.source);
        const auto error = migrationErrorOf([&] { box.migrate(clockedMigrator()); });
        QCOMPARE(error, ApplicationDataMigrationError::reconciliationConflicts(box.report));
        const auto report = readMigrationRecord<ApplicationDataMigrator::RecoveryReport>(
            PosixFileSystem::shared().readFile(box.report));
        QCOMPARE(report.conflicts.size(), 1);
        // A dot stands for the data folder as a whole, as no single entry is in conflict here.
        QCOMPARE(report.conflicts.first().relativePath, QStringLiteral("."));
        QCOMPARE(report.conflicts.first().reason,
                 QStringLiteral("迁移回执完成后旧数据根再次出现；请先确认旧版应用已经退出"));
        // A refused run still gives up its lock, so the next start is not held up by it.
        QVERIFY(!exists(box.lock));
    }

    void rootsWithDifferentParentsAreRefusedFirst()
    {
        Sandbox box;
        const QString elsewhere = box.temporary.filePath(QStringLiteral("other/app.sovri.mac"));
        const auto error = migrationErrorOf([&] {
            clockedMigrator().migrateIfNeeded(ApplicationPaths(box.source), ApplicationPaths(elsewhere));
        });
        QCOMPARE(error, ApplicationDataMigrationError::rootsMustShareParent());
        // Neither parent was created, so the two paths are compared before the run makes a folder
        // or a lock.
        QVERIFY(!exists(box.parent));
        QVERIFY(!exists(box.temporary.filePath(QStringLiteral("other"))));
    }

    void stagingFolderWithoutJournalIsLeftAlone()
    {
        Sandbox box;
        // Neither data folder exists, so without this check the run could answer noLegacyData and
        // the contents of the staging folder would go unnoticed.
        build(box.staging, {QStringLiteral("history.json=file:x")});
        const auto error = migrationErrorOf([&] { box.migrate(clockedMigrator()); });
        QCOMPARE(error, ApplicationDataMigrationError::recoveryRequired(
                            QStringLiteral("发现没有事务日志的 staging 目录：") + box.staging));
        QCOMPARE(tree(box.staging), QStringList{QStringLiteral("history.json=file:x")});
    }

    void foldersThatAreNotFolders_data()
    {
        QTest::addColumn<QString>("legacy");   // "dir", "file", "dangling" or "none"
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("outcome");  // a state's case name, or "source"/"destination" not a folder
        QTest::newRow("legacy is a file") << "file" << "none" << "source";
        // A dangling link in the legacy place counts as no data, while in the last row the same
        // link in the current place is refused.
        QTest::newRow("legacy link leads nowhere") << "dangling" << "none" << "noLegacyData";
        QTest::newRow("current is a file") << "dir" << "file" << "destination";
        QTest::newRow("current link leads nowhere") << "dir" << "dangling" << "destination";
    }
    void foldersThatAreNotFolders()
    {
        QFETCH(QString, legacy);
        QFETCH(QString, current);
        QFETCH(QString, outcome);
        Sandbox box;
        QDir().mkpath(box.parent);
        // "none" matches no branch and leaves the path missing.
        auto make = [&](const QString& kind, const QString& path) {
            if (kind == QLatin1String("dir"))
                build(path, legacyData);
            else if (kind == QLatin1String("file"))
                writeFile(path, "x");
            else if (kind == QLatin1String("dangling"))
                QVERIFY(::symlink("nowhere", native(path).constData()) == 0);
        };
        make(legacy, box.source);
        make(current, box.destination);
        const QStringList before = box.parentEntries();
        // Empty when the legacy path is a file, a dangling link or missing. For those rows the
        // list of the parent's entries is what shows that nothing moved.
        const QStringList legacyBefore = tree(box.source);
        if (outcome == QLatin1String("source") || outcome == QLatin1String("destination")) {
            const QString path = outcome == QLatin1String("source") ? box.source : box.destination;
            // The error kind is the same for both folders, despite its name, so the path in it
            // tells which one was refused.
            QCOMPARE(migrationErrorOf([&] { box.migrate(clockedMigrator()); }),
                     ApplicationDataMigrationError::sourceIsNotDirectory(path));
        } else {
            QCOMPARE(json::caseName(box.migrate(clockedMigrator()).state), outcome);
        }
        QCOMPARE(box.parentEntries(), before);
        QCOMPARE(tree(box.source), legacyBefore);
    }

    // ---- the lock ----------------------------------------------------------------------------

    void lockStaleness_data()
    {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("stale");
        // The limit of 300 seconds belongs to the stale side: 299 still blocks and 300 does not. A
        // lock dated in the future has a negative age and blocks as well.
        QTest::newRow("299 s") << 299 << false;
        QTest::newRow("300 s") << 300 << true;
        QTest::newRow("an hour") << 3600 << true;
        QTest::newRow("in the future") << -600 << false;
    }
    void lockStaleness()
    {
        QFETCH(int, ageSeconds);
        QFETCH(bool, stale);
        Sandbox box;
        build(box.source, legacyData);
        // Process 1 exists on a running Unix system, so the rows that end as stale show that the
        // number written in the lock does not keep it alive.
        writeFile(box.lock, "{\"processIdentifier\":1}");
        // The age is measured against fixedNow: 299 dates the lock 299 seconds before it, and -600
        // dates it ten minutes after.
        setModified(box.lock, fixedNow.addSecs(-ageSeconds));
        if (!stale) {
            const auto error = migrationErrorOf([&] { box.migrate(clockedMigrator()); });
            QCOMPARE(error, ApplicationDataMigrationError::migrationLocked(box.lock));
            // Being locked out must leave both the data and the other owner's lock in place.
            QVERIFY(exists(box.source));
            QVERIFY(exists(box.lock));
            return;
        }
        QCOMPARE(box.migrate(clockedMigrator()).state, State::migrated);
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});  // no lock, nothing moved aside
    }

    void freshLockThatReplacedAStaleOneIsLeftAlone()
    {
        Sandbox box;
        build(box.source, legacyData);
        writeFile(box.lock, "stale");
        setModified(box.lock, fixedNow.addSecs(-3600));
        // The migrator sees a lock one hour old, but when it acts on that a fresh one is in its
        // place. Removing whatever lies at the path would let two runs work at once.
        LockRacingFileSystem fileSystem;
        fileSystem.lock = box.lock;
        fileSystem.theirsCreatedAt = fixedNow;
        ApplicationDataMigrator migrator = clockedMigrator();
        migrator.fileSystem = &fileSystem;
        QCOMPARE(migrationErrorOf([&] { box.migrate(migrator); }), ApplicationDataMigrationError::migrationLocked(box.lock));
        // The content proves that this is the other owner's lock and not a new one at the same
        // path.
        QCOMPARE(PosixFileSystem::shared().readFile(box.lock), QByteArray("theirs"));
        QCOMPARE(box.parentEntries(), (QStringList{QStringLiteral(".sovri-data-migration-v1.lock"),
                                                   QStringLiteral("com.dolvane.quorrel")}));
    }

    // An owner whose run outlasts the stale age still holds its lock: nobody takes it over.
    void lockOfALiveOwnerIsNeverStale()
    {
        Sandbox box;
        build(box.source, legacyData);
        Channel reports;
        Channel resume;
        Children children;
        const pid_t owner = startOwnerThatWaits(children, box, reports, resume);
        // Waiting for 'h' makes sure the owner holds the lock before the second run tries it;
        // otherwise that run could simply win.
        QCOMPARE(reports.receive(), 'h');
        // The lock file carries a real time, so the clock is set from real time too. One hour is
        // far beyond 300 seconds, so by age alone this lock would be stale.
        const auto muchLater = clockedMigrator(QDateTime::currentDateTimeUtc().addSecs(3600));
        QCOMPARE(migrationErrorOf([&] { box.migrate(muchLater); }), ApplicationDataMigrationError::migrationLocked(box.lock));
        QVERIFY(exists(box.lock));
        // Only now may the owner finish. Its status 0 and the clean parent folder show that the
        // refused run did not disturb it.
        resume.send('g');
        QCOMPARE(children.wait(owner), 0);
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
    }

    // Three starts at once over a stale lock: B looked at the stale lock, A took it over and runs,
    // then B goes on and C starts. Neither B nor C may run beside A, and nothing is left behind.
    void staleLockRaceOfThreeStartsKeepsOneOwner()
    {
        Sandbox box;
        build(box.source, legacyData);
        writeFile(box.lock, "stale");
        // The children use the real clock, so the lock's age has to be counted from the real time
        // and not from fixedNow.
        setModified(box.lock, QDateTime::currentDateTimeUtc().addSecs(-3600));
        Channel fromB, toB, fromA, toA;
        Children children;

        const pid_t b = children.start([&] {
            PausingFileSystem fileSystem;
            fileSystem.lock = box.lock;
            fileSystem.reports = &fromB;
            fileSystem.resume = &toB;
            ApplicationDataMigrator migrator;
            migrator.fileSystem = &fileSystem;
            const int status = migrationStatus([&] { return box.migrate(migrator); });
            // Says that B's run is over, so the test can tell a B that gave up at once from one
            // that stopped after moving the lock.
            fromB.send('x');
            return status;
        });
        QCOMPARE(fromB.receive(), 'l');  // B judged the lock stale and stands before taking it over

        const pid_t a = startOwnerThatWaits(children, box, fromA, toA);
        QCOMPARE(fromA.receive(), 'h');  // A holds the lock, its data moved, no receipt yet

        // B goes on with its old look, which said stale, although A now holds the lock.
        toB.send('g');
        const char next = fromB.receive();
        // Both ways are allowed: 'm' when B moves the lock aside and has to notice its mistake
        // afterwards, 'x' when it gives up without moving it. A timeout gives 0 and fails here.
        QVERIFY(next == 'm' || next == 'x');
        // C starts at the worst moment: A is still running, and if B has moved the lock aside, the
        // lock's usual path may be empty.
        const pid_t c = children.start([&] { return migrationStatus([&] { return box.migrate(ApplicationDataMigrator()); }); });
        const int cStatus = children.wait(c);
        // B waits for a second byte only if it stopped after a move.
        if (next == 'm')
            toB.send('g');
        const int bStatus = children.wait(b);
        // A is let go last, so B and C have both ended while an owner was at work. Released
        // earlier, A could finish and the others would meet a receipt instead of a lock.
        toA.send('g');
        const int aStatus = children.wait(a);

        QCOMPARE(aStatus, 0);
        QCOMPARE(bStatus, 1);
        QCOMPARE(cStatus, 1);
        QStringList expected = legacyData;
        expected.sort();
        QCOMPARE(withoutReceipt(tree(box.destination)), expected);
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
    }

    void lockFileIsNeverOverwritten()
    {
        Sandbox box;
        QDir().mkpath(box.parent);
        writeFile(box.lock, "theirs");
        try {
            PosixFileSystem::shared().writeExclusively(box.lock, "ours");
            QFAIL("an existing lock must not be replaced");
        } catch (const FileSystemError& error) {
            // EEXIST shows that creating the file and testing for it are one step, which is what
            // lets only one process win the lock.
            QCOMPARE(error.errorNumber(), EEXIST);
        }
        QCOMPARE(PosixFileSystem::shared().readFile(box.lock), QByteArray("theirs"));
    }

    void twoProcessesAtOnceTakeTheLockOnce()
    {
        Sandbox box;
        build(box.source, legacyData);
        int gate[2];
        QVERIFY(::pipe(gate) == 0);
        // Forks by hand instead of using inChild(), which would wait for the first child before
        // the second could start.
        auto contender = [&]() -> pid_t {
            const pid_t child = ::fork();
            if (child != 0)
                return child;
            ::close(gate[1]);
            // Each child closes its copy of the write end first, so the read returns 0 if the
            // parent ends without writing, and the child leaves with 3 instead of waiting forever.
            char go = 0;
            if (::read(gate[0], &go, 1) != 1)
                ::_exit(3);
            ApplicationDataMigrator migrator;
            // Without the pause the winner could be done before the other child looks. That one
            // would then find the receipt, answer alreadyMigrated and exit with 4 instead of 1.
            migrator.afterDestinationMove = [] { ::usleep(400 * 1000); };  // hold the lock a while
            try {
                const auto result = box.migrate(migrator);
                ::_exit(result.state == State::migrated ? 0 : 4);
            } catch (const ApplicationDataMigrationError& error) {
                ::_exit(error.kind() == Kind::migrationLocked ? 1 : 5);
            } catch (...) {
                ::_exit(6);
            }
        };
        const pid_t first = contender();
        const pid_t second = contender();
        ::close(gate[0]);
        // Two bytes in one write, one for each child, so both are released together.
        QVERIFY(::write(gate[1], "gg", 2) == 2);
        ::close(gate[1]);
        QList<int> codes;
        for (pid_t child : {first, second}) {
            int status = 0;
            ::waitpid(child, &status, 0);
            codes << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        // Either child may win, so the codes are sorted: one run migrated (0) and one was locked
        // out (1).
        std::sort(codes.begin(), codes.end());
        QCOMPARE(codes, (QList<int>{0, 1}));
        QStringList expected = legacyData;
        expected.sort();
        QCOMPARE(withoutReceipt(tree(box.destination)), expected);
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
    }

    // ---- failures and rollback ---------------------------------------------------------------

    void failingHookPutsTheDataBack()
    {
        Sandbox box;
        build(box.source, legacyData);
        const auto before = identityOf(box.source);
        ApplicationDataMigrator migrator = clockedMigrator();
        // The hook runs when the data is already in the current folder but no receipt exists, so
        // the failure has to bring the folder back.
        migrator.afterDestinationMove = [] { throw FileSystemError(EIO, QStringLiteral("hook")); };
        try {
            box.migrate(migrator);
            QFAIL("the hook's failure must be thrown");
        } catch (const FileSystemError& error) {
            // After a successful rollback the hook's own error comes through unchanged, with its
            // number and path, and is not wrapped in a migration error.
            QCOMPARE(error.errorNumber(), EIO);
            QCOMPARE(error.path(), QStringLiteral("hook"));
        }
        QStringList expected = legacyData;
        expected.sort();
        QCOMPARE(tree(box.source), expected);
        QCOMPARE(identityOf(box.source), before);
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("com.dolvane.quorrel")});  // no J, T, D, R or L

        // Nothing is left half-done: the next run migrates.
        QCOMPARE(box.migrate(clockedMigrator()).state, State::migrated);
    }

    void failedRollbackNamesBothErrors()
    {
        Sandbox box;
        build(box.source, legacyData);
        FailingRollbackFileSystem fileSystem;
        // The way forward leads from the legacy folder through staging to the current one, so only
        // the rollback moves something onto this path.
        fileSystem.blockedTarget = box.source;
        ApplicationDataMigrator migrator = clockedMigrator();
        migrator.fileSystem = &fileSystem;
        migrator.afterDestinationMove = [] { throw FileSystemError(EIO, QStringLiteral("hook")); };
        const auto error = migrationErrorOf([&] { box.migrate(migrator); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::recoveryRequired);
        // Both texts are built by the same description() that the migrator's errors use, so the
        // comparison does not depend on how the system words an error number.
        const QString hook = FileSystemError(EIO, QStringLiteral("hook")).description();
        const QString blocked = FileSystemError(EACCES, box.source).description();
        // The outer scope rolls back again and wraps the inner rollback's failure.
        QCOMPARE(error->payload(), QStringLiteral("回滚失败：") + blocked + QStringLiteral("；原始错误：")
                                       + ApplicationDataMigrationError::recoveryRequired(
                                             QStringLiteral("回滚失败：") + blocked + QStringLiteral("；原始错误：") + hook)
                                             .description());
        // The data stays where it is, with the journal for a person to inspect.
        QVERIFY(exists(box.journal));
        QStringList expected = legacyData;
        expected.sort();
        QCOMPARE(tree(box.destination), expected);
    }

    void rollbackRefusesTwoDataRoots()
    {
        Sandbox box;
        build(box.source, legacyData);
        ApplicationDataMigrator migrator = clockedMigrator();
        const QString source = box.source;
        // Recreates the legacy folder while the data is in the current one. Two folders now exist,
        // and a rollback cannot move the data back without touching the new one.
        migrator.afterDestinationMove = [source] {
            QDir().mkpath(source);
            throw FileSystemError(EIO, QStringLiteral("hook"));
        };
        const auto error = migrationErrorOf([&] { box.migrate(migrator); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::recoveryRequired);
        // Only the beginning is compared, as the text of the hook's error follows it.
        QVERIFY(error->payload().startsWith(QStringLiteral("自动回滚无法确认唯一数据根；原始错误：")));
        QStringList expected = legacyData;
        expected.sort();
        QCOMPARE(tree(box.destination), expected);
        QVERIFY(exists(box.journal));
    }

    void failureAfterTheReceiptIsNotRolledBack()
    {
        Sandbox box;
        build(box.source, legacyData);
        ApplicationDataMigrator migrator = clockedMigrator();
        // Throws at this one checkpoint and lets the earlier ones pass. Once the receipt is
        // written the migration counts as done, so the failure is reported but the data stays in
        // its new place.
        migrator.faultPoint = [](Checkpoint step) {
            if (step == Checkpoint::receiptWritten)
                throw FileSystemError(ENOSPC, QStringLiteral("after receipt"));
        };
        QVERIFY_THROWS_EXCEPTION(FileSystemError, box.migrate(migrator));
        QVERIFY(exists(box.receipt));
        QVERIFY(!exists(box.source));
        // The receipt decides: after the failure the next start finds a finished migration and
        // does not begin again.
        QCOMPARE(box.migrate(clockedMigrator()).state, State::alreadyMigrated);
    }

    void wholeRootJournalWithTwoRootsStops()
    {
        Sandbox box;
        build(box.source, legacyData);
        build(box.destination, {QStringLiteral("history.json=file:new")});
        // Imitates a run that stopped right after writing its journal. The identity matches the
        // legacy folder, so only the second data folder can be the reason for stopping.
        ApplicationDataMigrator::MigrationJournal journal{1, QUuid::createUuid(), QStringLiteral("com.dolvane.quorrel"),
                                                          QStringLiteral("app.sovri.mac"), fixedNow,
                                                          ApplicationDataMigrator::MigrationMode::wholeRoot,
                                                          identityOf(box.source)};
        writeFile(box.journal, writeMigrationRecord(journal));
        const auto error = migrationErrorOf([&] { box.migrate(clockedMigrator()); });
        QCOMPARE(error, ApplicationDataMigrationError::recoveryRequired(
                            QStringLiteral("事务目录数量异常；保留 source、staging 与 destination 供人工检查")));
        // Not even a receipt was added, since the run stops before it changes either folder.
        QCOMPARE(tree(box.destination), QStringList{QStringLiteral("history.json=file:new")});
        QVERIFY(exists(box.source));

        // A journal naming another folder's identity moves nothing either.
        QDir(box.destination).removeRecursively();
        // With the current folder gone there is one data folder again, so the run gets past the
        // count and reaches the identity check.
        journal.rootIdentity = ApplicationDataMigrator::RootIdentity{1, 2};
        writeFile(box.journal, writeMigrationRecord(journal));
        QCOMPARE(migrationErrorOf([&] { box.migrate(clockedMigrator()); }),
                 ApplicationDataMigrationError::invalidJournal(QStringLiteral("事务目录的文件系统身份与日志不一致：")
                                                               + box.source));
        QVERIFY(exists(box.source));
    }

    // ---- reconciliation ----------------------------------------------------------------------

    void reconciliation_data()
    {
        QTest::addColumn<QStringList>("legacy");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("conflicts");  // "relative/path=reason", in report order
        QTest::newRow("identical history") << entries({"history.json=file:[1]"}) << entries({"history.json=file:[1]"})
                                           << QStringList{};
        // One conflict stops the whole run: "notes" has no counterpart and could be moved, yet it
        // has to stay in the legacy folder.
        QTest::newRow("different history")
            << entries({"history.json=file:[1]", "notes=file:n"}) << entries({"history.json=file:[2]"})
            << entries({"history.json=同名内容不同"});
        // Folders present on both sides are merged entry by entry and are no conflict in
        // themselves.
        QTest::newRow("recordings in both")
            << entries({"Audio/a.caf=file:a"}) << entries({"Audio/b.caf=file:b"}) << QStringList{};
        // A difference in type is reported once, for the path itself, and not for the entries
        // below the folder.
        QTest::newRow("file against folder")
            << entries({"Models=file:x"}) << entries({"Models/m.bin=file:m"}) << entries({"Models=文件类型不同"});
        // The entries are given with b first, but the report has to list "a/x" before "b".
        QTest::newRow("conflicts sorted by path")
            << entries({"b=file:1", "a/x=file:1"}) << entries({"b=file:2", "a/x=file:2"})
            << entries({"a/x=同名内容不同", "b=同名内容不同"});
        QTest::newRow("two empty files") << entries({"empty=file:"}) << entries({"empty=file:"}) << QStringList{};
        QTest::newRow("same link") << entries({"l=link:t"}) << entries({"l=link:t"}) << QStringList{};
        // Links are compared by their targets as text. Neither t nor u exists here, so following
        // them would tell nothing.
        QTest::newRow("different links") << entries({"l=link:t"}) << entries({"l=link:u"})
                                         << entries({"l=同名内容不同"});
        // A pipe has no stored content to compare, so even two that look alike are reported and
        // not treated as duplicates.
        QTest::newRow("two pipes") << entries({"p=fifo:"}) << entries({"p=fifo:"})
                                   << entries({"p=暂不支持的文件类型"});
        // Same size and the same first 2999999 bytes, so neither the size nor the start of the
        // file is enough to tell them apart.
        QTest::newRow("large files, last byte differs")
            << entries({"Models/m.bin=big:3000000:x"}) << entries({"Models/m.bin=big:3000000:y"})
            << entries({"Models/m.bin=同名内容不同"});
        QTest::newRow("large files, equal")
            << entries({"Models/m.bin=big:3000000:x"}) << entries({"Models/m.bin=big:3000000:x"}) << QStringList{};
        // The link in the current folder has to be seen as an entry of its own. Followed, it would
        // look like a free path for the legacy file.
        QTest::newRow("dangling link in current counts")
            << entries({"l=file:data"}) << entries({"l=link:nowhere"}) << entries({"l=文件类型不同"});
    }
    void reconciliation()
    {
        QFETCH(QStringList, legacy);
        QFETCH(QStringList, current);
        QFETCH(QStringList, conflicts);
        Sandbox box;
        build(box.source, legacy);
        build(box.destination, current);
        const QStringList legacyBefore = tree(box.source);
        const QStringList currentBefore = tree(box.destination);
        const auto currentIdentity = identityOf(box.destination);
        ApplicationDataMigrator migrator = clockedMigrator();
        // Counts the hook's calls: one for a finished reconciliation, although no whole folder is
        // moved, and none when conflicts stop the run.
        int hookCalls = 0;
        migrator.afterDestinationMove = [&] { ++hookCalls; };

        if (!conflicts.isEmpty()) {
            QCOMPARE(migrationErrorOf([&] { box.migrate(migrator); }),
                     ApplicationDataMigrationError::reconciliationConflicts(box.report));
            const auto report = readMigrationRecord<ApplicationDataMigrator::RecoveryReport>(
                PosixFileSystem::shared().readFile(box.report));
            QStringList found;
            for (const auto& conflict : report.conflicts)
                found << conflict.relativePath + QLatin1Char('=') + conflict.reason;
            // The found list is left unsorted on purpose, since the order of the report is part of
            // the check.
            QCOMPARE(found, conflicts);
            QCOMPARE(report.createdAt, fixedNow);
            // No journal is left, so the next start plans afresh instead of resuming a run that
            // never began.
            QVERIFY(!exists(box.journal));
            QVERIFY(!exists(box.lock));
            QCOMPARE(tree(box.source), legacyBefore);
            QCOMPARE(tree(box.destination), currentBefore);
            QCOMPARE(hookCalls, 0);
            return;
        }
        // A report left by an earlier stop goes once the reconciliation succeeds.
        writeFile(box.report, "{}");
        const auto result = box.migrate(migrator);
        QCOMPARE(result, (ApplicationDataMigrationResult{State::migrated, box.receipt, LoginItemIdentityMigrationStatus::pending}));
        QCOMPARE(hookCalls, 1);
        QVERIFY(!exists(box.source));
        // Both lists were read before the run, as the legacy folder no longer exists here.
        QCOMPARE(withoutReceipt(tree(box.destination)), merged(currentBefore, legacyBefore));
        // The receipt names the current folder's own identity, because in a reconciliation that
        // folder stays and only entries move into it.
        QCOMPARE(box.readReceipt().rootFileIdentifier, currentIdentity.fileIdentifier);
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
    }

    void changesBetweenPlanAndApplyStopTheRun_data()
    {
        QTest::addColumn<QString>("meddled");  // written into the current folder after planning
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("entry");    // the legacy entry the detail names
        // The path was free in the plan, so the run means to move a file there. It has to look
        // again before moving, or it would replace the new file.
        QTest::newRow("move target appeared") << "notes.txt" << "reconcile move 的源或目标状态已经变化：" << "notes.txt";
        // Both copies were equal in the plan, so the legacy one was to be deleted. Without a
        // second comparison the last copy of "[1]" would be lost.
        QTest::newRow("duplicate changed") << "history.json" << "reconcile 去重前内容发生变化：" << "history.json";
    }
    void changesBetweenPlanAndApplyStopTheRun()
    {
        QFETCH(QString, meddled);
        QFETCH(QString, detail);
        QFETCH(QString, entry);
        Sandbox box;
        // Gives the plan one duplicate to drop, history.json, and one file to move, notes.txt.
        build(box.source, {QStringLiteral("history.json=file:[1]"), QStringLiteral("notes.txt=file:n")});
        build(box.destination, {QStringLiteral("history.json=file:[1]")});
        MeddlingFileSystem fileSystem;
        fileSystem.journal = box.journal;
        const QString target = box.destination + QLatin1Char('/') + meddled;
        fileSystem.meddle = [target] { writeFile(target, "changed"); };
        ApplicationDataMigrator migrator = clockedMigrator();
        migrator.fileSystem = &fileSystem;
        QCOMPARE(migrationErrorOf([&] { box.migrate(migrator); }),
                 ApplicationDataMigrationError::recoveryRequired(detail + box.source + QLatin1Char('/') + entry));
        QVERIFY(exists(box.journal));
        QVERIFY(exists(box.source + QLatin1Char('/') + entry));  // stopped there; nothing undone

        // Once the change is put right by hand, the next start plans again and finishes.
        writeFile(target, meddled == QLatin1String("history.json") ? "[1]" : "n");
        // The remaining journal makes this a resumed run. In the notes.txt row the file is now
        // equal on both sides, so what was planned as a move becomes a duplicate. That the run
        // starts at all shows that the stopped one released its lock.
        const auto result = box.migrate(clockedMigrator());
        QCOMPARE(result.state, State::resumed);
        QCOMPARE(withoutReceipt(tree(box.destination)),
                 (QStringList{QStringLiteral("history.json=file:[1]"), QStringLiteral("notes.txt=file:n")}));
        QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
    }

    // ---- crash and resume ----------------------------------------------------------------------

    void crashThenResume_data()
    {
        QTest::addColumn<bool>("reconcile");
        QTest::addColumn<Checkpoint>("step");
        QTest::addColumn<int>("occurrence");  // 0: crash inside afterDestinationMove
        QTest::addColumn<State>("resumedAs");
        // The expected state depends on which record the dead run left: before the journal the
        // next start migrates from scratch, between journal and receipt it resumes, and from the
        // receipt on it answers alreadyMigrated. The reconcile rows follow the same rule.
        QTest::newRow("whole: lock written") << false << Checkpoint::lockWritten << 1 << State::migrated;
        QTest::newRow("whole: journal written") << false << Checkpoint::journalWritten << 1 << State::resumed;
        QTest::newRow("whole: moved to staging") << false << Checkpoint::movedToStaging << 1 << State::resumed;
        QTest::newRow("whole: moved into place") << false << Checkpoint::movedToDestination << 1 << State::resumed;
        // With occurrence 0 the checkpoint in the row is not used; it only fills the column.
        QTest::newRow("whole: inside the hook") << false << Checkpoint::lockWritten << 0 << State::resumed;
        QTest::newRow("whole: receipt written") << false << Checkpoint::receiptWritten << 1 << State::alreadyMigrated;
        QTest::newRow("whole: journal deleted") << false << Checkpoint::journalDeleted << 1 << State::alreadyMigrated;
        QTest::newRow("reconcile: lock written") << true << Checkpoint::lockWritten << 1 << State::migrated;
        QTest::newRow("reconcile: journal written") << true << Checkpoint::journalWritten << 1 << State::resumed;
        QTest::newRow("reconcile: first action") << true << Checkpoint::reconcileActionApplied << 1 << State::resumed;
        QTest::newRow("reconcile: third action") << true << Checkpoint::reconcileActionApplied << 3 << State::resumed;
        QTest::newRow("reconcile: last action") << true << Checkpoint::reconcileActionApplied << 4 << State::resumed;
        QTest::newRow("reconcile: legacy removed") << true << Checkpoint::legacyRootRemoved << 1 << State::resumed;
        QTest::newRow("reconcile: inside the hook") << true << Checkpoint::lockWritten << 0 << State::resumed;
        QTest::newRow("reconcile: receipt written") << true << Checkpoint::receiptWritten << 1 << State::alreadyMigrated;
    }
    void crashThenResume()
    {
        QFETCH(bool, reconcile);
        QFETCH(Checkpoint, step);
        QFETCH(int, occurrence);
        QFETCH(State, resumedAs);
        Sandbox box;
        // history.json equals the legacy copy and the other two paths exist only here, so there
        // are no conflicts and each interrupted run can be finished.
        const QStringList current = {QStringLiteral("history.json=file:[1]"), QStringLiteral("Audio/b.caf=file:bbbb"),
                                     QStringLiteral("preferences.json=file:{}")};
        build(box.source, legacyData);
        if (reconcile)
            build(box.destination, current);
        // Computed before the child runs, while both folders are still whole.
        const QStringList expected = reconcile ? merged(tree(box.destination), tree(box.source)) : tree(box.source);

        const int status = inChild([&] {
            ApplicationDataMigrator migrator;
            int seen = 0;
            migrator.faultPoint = [&](Checkpoint reached) {
                // The counter grows only at the chosen checkpoint, because the conditions before
                // it are tested first. With occurrence 3 the first two applied actions pass and
                // the process ends at the third. _exit runs no cleanup, so lock and journal stay
                // as after a real crash.
                if (occurrence > 0 && reached == step && ++seen == occurrence)
                    ::_exit(crashed);
            };
            if (occurrence == 0)
                migrator.afterDestinationMove = [] { ::_exit(crashed); };
            // An error in the migration ends as status 0 and so fails the comparison with the
            // crash status below.
            try {
                box.migrate(migrator);
            } catch (...) {
            }
            return 0;
        });
        QCOMPARE(status, crashed);

        // The dead process's lock blocks until it is stale.
        if (exists(box.lock) && resumedAs != State::alreadyMigrated)
            QCOMPARE(migrationErrorOf([&] { box.migrate(ApplicationDataMigrator()); })->kind(), Kind::migrationLocked);

        // The dead process dated its lock by the real time, so the clock is moved 301 seconds past
        // it, just over the limit of 300.
        const auto later = clockedMigrator(QDateTime::currentDateTimeUtc().addSecs(301));
        const auto result = box.migrate(later);
        QCOMPARE(result.state, resumedAs);
        QCOMPARE(result.receiptURL, std::optional<QString>(box.receipt));
        QCOMPARE(withoutReceipt(tree(box.destination)), expected);
        QVERIFY(!exists(box.source));
        QVERIFY(!exists(box.staging));
        // A start that answers from the receipt does not take the lock, so the dead run's lock or
        // journal may still lie in the parent folder.
        if (resumedAs != State::alreadyMigrated)
            QCOMPARE(box.parentEntries(), QStringList{QStringLiteral("app.sovri.mac")});
        // One more start must find a valid receipt, which shows that the resumed run completed its
        // records and not just the move.
        QCOMPARE(box.migrate(later).state, State::alreadyMigrated);
    }

    // ---- the login item's outcome ----------------------------------------------------------

    void loginItemOutcomeIsStoredInTheReceipt()
    {
        Sandbox box;
        const ApplicationDataMigrator migrator = clockedMigrator();
        migrator.recordLoginItemReconciliation(LoginItemIdentityMigrationStatus::pending, box.receipt);  // not read

        build(box.source, legacyData);
        box.migrate(migrator);
        const auto written = box.readReceipt();
        migrator.recordLoginItemReconciliation(LoginItemIdentityMigrationStatus::requiresUserReview, box.receipt);
        // Only the status may change; the identifier, time and root identity must stay as the
        // migration wrote them.
        auto expected = written;
        expected.loginItemStatus = LoginItemIdentityMigrationStatus::requiresUserReview;
        QCOMPARE(box.readReceipt(), expected);
        // A later start reads the stored outcome back from the receipt, so a reconciliation that
        // was settled once is not asked for again.
        QCOMPARE(box.migrate(migrator).loginItemStatus, LoginItemIdentityMigrationStatus::requiresUserReview);

        auto foreign = written;
        // The destination identifier is the field changed here, while
        // receiptOfAnotherIdentityMovesNothing changes the source one.
        foreign.destinationBundleIdentifier = QStringLiteral("org.example.other");
        const QByteArray foreignBytes = writeMigrationRecord(foreign);
        writeFile(box.receipt, foreignBytes);
        QCOMPARE(migrationErrorOf([&] {
                     migrator.recordLoginItemReconciliation(LoginItemIdentityMigrationStatus::completed, box.receipt);
                 }),
                 ApplicationDataMigrationError::invalidReceipt(box.receipt));
        // Compares the raw bytes, so the receipt was refused before anything was written to it.
        QCOMPARE(PosixFileSystem::shared().readFile(box.receipt), foreignBytes);
    }
};

// Runs with a QCoreApplication only, so no display is needed. The class with Q_OBJECT is defined
// in a source file, so its generated moc code has to be included after it.
QTEST_GUILESS_MAIN(DataMigrationTest)
#include "tst_data_migration.moc"
