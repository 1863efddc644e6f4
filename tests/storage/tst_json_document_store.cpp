/*
 * Runs a JSON document store against a real file in a temporary folder and checks both the
 * revision numbers it returns and the bytes and modes left on disk. The tests build a store around
 * a small record type, wait for its coroutine tasks with awaitTask, and read the file back without
 * going through the store. Changes by others come from real child processes that rename a new file
 * into place or hold the lock file. System call faults are switched on for single tests. The
 * folder is emptied before every test, so revision counts start afresh with each new store.
 */
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "core/storage/documents/JSONDocumentStore.h"
#include "storage/SystemCallFaults.h"
#include "tests/support/Settle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cmath>

using namespace sovri;

namespace {

// A small record of the test's own, enough to show what the store does with any value type.
struct Note {
    QString text;
    double weight = 0;
    // Lets QCOMPARE compare whole lists. Exact comparison of weight works because the values used,
    // such as 1.5 and 2, have exact binary forms.
    bool operator==(const Note&) const = default;
};

}  // namespace

// A specialization must sit in a namespace enclosing its template, so the anonymous namespace is
// closed before this and opened again after it. It also has to be declared before the store is
// first used with Note.
template<> QJsonValue sovri::json::encode(const Note& note)
{
    return ObjectWriter().set(QStringLiteral("text"), note.text).set(QStringLiteral("weight"), note.weight);
}

// Both keys are required, with no defaults: the "missing key" row, {"text":"x"}, depends on the
// absent weight making the decode fail.
template<> Note sovri::json::decode<Note>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    return Note{reader.required<QString>(QStringLiteral("text")), reader.required<double>(QStringLiteral("weight"))};
}

namespace {

using Store = JSONDocumentStore<QList<Note>>;

// Gives the permission bits of the path itself, since lstat does not follow a symbolic link. The
// mask drops the file type: 0100600 for a regular file becomes 0600. A failed call gives -1, which
// equals no mode.
int modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Replaces the file from another process, the way another program would: write beside, rename.
void replaceFromOutside(const QString& path, const QByteArray& bytes)
{
    QProcess process;
    // The argument after the script becomes $0 and the path becomes $1, so the path is never
    // parsed as shell text. The folder must already exist, because the script creates its file
    // beside the target.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("cat > \"$1.outside\" && mv \"$1.outside\" \"$1\""),
                   QStringLiteral("sh"), path});
    // A failed check returns from this helper alone; the calling test carries on, already marked
    // as failed.
    QVERIFY(process.waitForStarted());
    process.write(bytes);
    // cat ends at end of input, so without this close the process would not finish and the wait
    // below would time out.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
}

// An empty result means either an empty file or one that could not be opened, so tests for absence
// check existence instead.
QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<Note> notes(const QString& text) { return {Note{text, 1.5}}; }

// Takes the list by value so that the coroutine owns it across the suspension. The store and the
// flag are plain pointers and must outlive the task. The flag stays false if the write throws.
QCoro::Task<void> writeThenFlag(Store* store, QList<Note> value, bool* done)
{
    co_await store->write(std::move(value));
    *done = true;
}

}  // namespace

class JSONDocumentStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString documentPath() const { return m_dir.filePath(QStringLiteral("data/notes.json")); }
    // The fallback differs from every value the tests write, so reading it back shows that no
    // document was used. Without an argument the store has no configured mode.
    std::unique_ptr<Store> makeStore(std::optional<int> permissions = std::nullopt) const
    {
        return std::make_unique<Store>(documentPath(), [] { return notes(QStringLiteral("fallback")); }, permissions);
    }

private slots:
    // Qt Test calls this before each test function and each data row. The removal takes the folder
    // itself too, so it is made again at the same path, which m_dir keeps using.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void missingFileGivesFallbackThenFirstWriteGivesOne()
    {
        auto store = makeStore();
        // The second pass shows that finding the file still missing is not counted as a change.
        for (int i = 0; i < 2; ++i) {
            const auto snapshot = awaitTask(store->readSnapshot());
            QCOMPARE(snapshot.value, notes(QStringLiteral("fallback")));
            QCOMPARE(snapshot.revision, 0u);
        }
        QVERIFY(!QFile::exists(documentPath()));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("data"))));  // not even a lock file

        // The reads already observed the missing file as revision 0, so the first write is a
        // change from that and gives 1. A store that has observed nothing gives 0 for its first
        // write.
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("first")))), 1u);
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("first")));
        // Owner-only, though this document has no mode configured, and so is the folder made for it.
        QCOMPARE(modeOf(documentPath()), 0600);
        QCOMPARE(modeOf(m_dir.filePath(QStringLiteral("data"))), 0700);
        QCOMPARE(modeOf(documentPath() + QStringLiteral(".lock")), 0600);
        // Fixes the exact format on disk: compact, with no spaces and no final newline.
        QCOMPARE(contents(documentPath()), QByteArray(R"([{"text":"first","weight":1.5}])"));
    }

    void freshStoreWritesAtZeroThenOne()
    {
        auto store = makeStore();
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("a")))), 0u);
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("b")))), 1u);
        // Same size, written straight after: still a different fingerprint.
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("c")))), 2u);
    }

    void conditionalWriteNeedsAnObservedStore()
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        replaceFromOutside(documentPath(), R"([{"text":"theirs","weight":2}])");
        auto store = makeStore();
        // Revision 0 is where a new store starts, but this one has not looked at the file yet.
        // Accepting 0 here would overwrite a document the caller never saw, so the write gives no
        // revision and leaves the bytes alone.
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("mine")), 0)), std::nullopt);
        QCOMPARE(contents(documentPath()), QByteArray(R"([{"text":"theirs","weight":2}])"));

        // isCurrent(0) on a fresh store observes the file; from then on the conditional write works.
        QVERIFY(awaitTask(store->isCurrent(0)));
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("mine")), 0)), std::optional<quint64>(1));
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("mine")));
    }

    void anotherProcessReplacingTheFileMovesTheRevision_data()
    {
        QTest::addColumn<QByteArray>("outside");
        QTest::newRow("other content") << QByteArray(R"([{"text":"other","weight":9}])");
        // Same bytes, same size: only the inode and the change time tell.
        QTest::newRow("identical bytes") << QByteArray(R"([{"text":"mine","weight":1.5}])");
    }
    void anotherProcessReplacingTheFileMovesTheRevision()
    {
        QFETCH(QByteArray, outside);
        auto store = makeStore();
        // The first write of a new store gives 0, so the numbers here run 0 for this write, 1 once
        // the outside change is observed, and 2 for the retry.
        const quint64 written = awaitTask(store->write(notes(QStringLiteral("mine"))));
        QVERIFY(awaitTask(store->isCurrent(written)));

        replaceFromOutside(documentPath(), outside);
        // The negation tests whether the optional is empty, not whether the revision is zero; a
        // successful write at revision 0 would still count as true.
        QVERIFY(!awaitTask(store->write(notes(QStringLiteral("lost update")), written)));
        QCOMPARE(contents(documentPath()), outside);
        // The failed write observed the change: the revision moved by exactly one.
        QVERIFY(!awaitTask(store->isCurrent(written)));
        QVERIFY(awaitTask(store->isCurrent(written + 1)));

        // The retry on fresh data lands.
        const auto fresh = awaitTask(store->readSnapshot());
        QCOMPARE(fresh.revision, written + 1);
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("retried")), fresh.revision)),
                 std::optional<quint64>(written + 2));
    }

    void isCurrentSeesOutsideChanges()
    {
        auto store = makeStore();
        QCOMPARE(awaitTask(store->write(notes(QStringLiteral("a")))), 0u);
        QVERIFY(awaitTask(store->isCurrent(0)));
        QVERIFY(!awaitTask(store->isCurrent(7)));  // an old or made-up revision: no file access
        // Deleting the file is a change like any other: the revision goes from 0 to 1 and reads
        // return the fallback again.
        QVERIFY(QFile::remove(documentPath()));
        QVERIFY(!awaitTask(store->isCurrent(0)));
        const auto snapshot = awaitTask(store->readSnapshot());
        QCOMPARE(snapshot.value, notes(QStringLiteral("fallback")));
        QCOMPARE(snapshot.revision, 1u);
    }

    void undecodableDocumentsFailAndStayUntouched_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A file of zero bytes counts as damaged, unlike a missing file, which gives the fallback.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("malformed") << QByteArray("[{\"text\":");
        QTest::newRow("missing key") << QByteArray(R"([{"text":"x"}])");
        // Valid JSON, but an object where the store's value type needs a list.
        QTest::newRow("wrong shape") << QByteArray(R"({"text":"x","weight":1})");
    }
    void undecodableDocumentsFailAndStayUntouched()
    {
        QFETCH(QByteArray, bytes);
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        replaceFromOutside(documentPath(), bytes);
        auto store = makeStore(0600);
        // Reading twice shows that the first failure does not leave the fallback or a partial
        // value behind for the next read.
        for (int i = 0; i < 2; ++i) {
            try {
                awaitTask(store->read());
                QFAIL("read decoded a damaged document");
            } catch (const DocumentStoreError& error) {
                QCOMPARE(error.kind(), DocumentStoreError::Kind::decoding);
                QVERIFY(error.description().startsWith(QStringLiteral("notes.json: ")));
            }
        }
        // The document must decode before the body is called. Running the body on the fallback
        // would end in a write over content that could still be recovered.
        bool bodyRan = false;
        QVERIFY_THROWS_EXCEPTION(DocumentStoreError,
                                 awaitTask(store->mutate([&](QList<Note>&) { bodyRan = true; })));
        QVERIFY(!bodyRan);
        QCOMPARE(contents(documentPath()), bytes);

        // Moved aside on request, the content kept under a name that says why; reads then see no file.
        const auto moved = awaitTask(store->moveAsideIfUndecodable());
        // Stops the test before the dereferences below if nothing was moved.
        QVERIFY(moved);
        QVERIFY(moved->startsWith(documentPath() + QStringLiteral(".unreadable-")));
        QCOMPARE(contents(*moved), bytes);
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("fallback")));
        QCOMPARE(awaitTask(store->moveAsideIfUndecodable()), std::nullopt);
    }

    // NFS and other file systems refuse RENAME_NOREPLACE: a damaged document still goes aside, and
    // never over an earlier one.
    void damagedDocumentsAreMovedAsideWithoutNoReplaceRename()
    {
        const systemCallFaults::Scoped<bool> fault(systemCallFaults::noReplaceRenameUnsupported, true);
        QDir().mkpath(m_dir.filePath(QStringLiteral("data")));
        auto store = makeStore(0600);
        QStringList moved;
        // The second document is valid JSON but holds a number where a note object is needed. Both
        // are damaged at the same path in turn, so the second move has to find a name the first
        // has not taken.
        for (const QByteArray& damaged : {QByteArray("[{\"text\":"), QByteArray("[7]")}) {
            replaceFromOutside(documentPath(), damaged);
            const auto target = awaitTask(store->moveAsideIfUndecodable());
            QVERIFY(target);
            QVERIFY(target->startsWith(documentPath() + QStringLiteral(".unreadable-")));
            QCOMPARE(contents(*target), damaged);
            QVERIFY(!QFileInfo::exists(documentPath()));
            moved << *target;
        }
        QVERIFY(moved[0] != moved[1]);
        // Read again after the second move, to show that the earlier copy kept its own bytes.
        QCOMPARE(contents(moved[0]), QByteArray("[{\"text\":"));
    }

    void movesNeverReplaceWithoutNoReplaceRename()
    {
        const systemCallFaults::Scoped<bool> fault(systemCallFaults::noReplaceRenameUnsupported, true);
        PosixFileSystem& files = PosixFileSystem::shared();
        const QString folder = m_dir.filePath(QStringLiteral("moves"));
        QDir().mkpath(folder + QStringLiteral("/tree/inner"));
        const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
        // The link points at nothing, so code that followed it would find no file to move.
        QFile::link(QStringLiteral("nowhere"), at("link"));
        // Each file contains its own name, so its contents later tell which file ended up at a
        // path.
        for (const char* name : {"a", "taken"}) {
            QFile file(at(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name);
        }

        files.moveItem(at("a"), at("b"));
        QCOMPARE(contents(at("b")), QByteArray("a"));
        QVERIFY(!files.exists(at("a")));
        files.moveItem(at("link"), at("link2"));  // the link itself, not what it names
        QCOMPARE(files.symbolicLinkDestination(at("link2")), QStringLiteral("nowhere"));
        files.moveItem(at("tree"), at("tree2"));
        QVERIFY(files.exists(at("tree2/inner")));

        QDir().mkpath(at("empty"));
        // The pairs are file onto file, link onto file, folder onto empty folder, and file onto
        // folder. A plain POSIX rename would silently replace the target in the first three and
        // fail in the last with EISDIR, so EEXIST for all four shows that the target is checked
        // for.
        for (const auto& [from, to] : {std::pair{"b", "taken"}, std::pair{"link2", "taken"}, std::pair{"tree2", "empty"},
                                       std::pair{"b", "tree2"}}) {
            try {
                files.moveItem(at(from), at(to));
                QFAIL(qPrintable(QStringLiteral("%1 replaced %2").arg(QLatin1String(from), QLatin1String(to))));
            } catch (const FileSystemError& error) {
                QCOMPARE(error.errorNumber(), EEXIST);
                QCOMPARE(error.path(), at(to));
            }
            // A refused move must leave its source in place. For link2 this also needs exists to
            // look at the link itself, as its target is missing.
            QVERIFY(files.exists(at(from)));
        }
        QCOMPARE(contents(at("taken")), QByteArray("taken"));
        QCOMPARE(contents(at("b")), QByteArray("a"));
    }

    // Once the rename has happened the document is replaced: a folder that cannot be synced after
    // it is a warning, not a failed write.
    void folderSyncFailureAfterTheRenameIsAWarning()
    {
        const systemCallFaults::Scoped<int> fault(systemCallFaults::folderSyncError, EIO);
        auto store = makeStore(0600);
        const QRegularExpression warning(QStringLiteral("could not be synced"));
        // Must come before the call that warns. Qt Test fails the test if the expected message
        // does not arrive, and one registration covers one message, so it is repeated before each
        // operation.
        QTest::ignoreMessage(QtWarningMsg, warning);
        awaitTask(store->write(notes(QStringLiteral("new"))));
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("new")));

        QTest::ignoreMessage(QtWarningMsg, warning);
        awaitTask(store->mutate([](QList<Note>& value) { value.first().text = QStringLiteral("newer"); }));
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("newer")));

        // Moving a damaged document aside is a rename too, so the same rule is checked on that
        // path.
        replaceFromOutside(documentPath(), "[7]");
        QTest::ignoreMessage(QtWarningMsg, warning);
        const auto moved = awaitTask(store->moveAsideIfUndecodable());
        QVERIFY(moved);
        QCOMPARE(contents(*moved), QByteArray("[7]"));
    }

    void decodableDocumentIsNeverMovedAside()
    {
        auto store = makeStore();
        awaitTask(store->write(notes(QStringLiteral("fine"))));
        // The decision rests on decoding the file, so a readable document gives no new path and
        // stays where it is.
        QCOMPARE(awaitTask(store->moveAsideIfUndecodable()), std::nullopt);
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("fine")));
    }

    void configuredModeIsReappliedAroundEveryAccess()
    {
        auto store = makeStore(0600);
        awaitTask(store->write(notes(QStringLiteral("a"))));
        // Loosens the mode behind the store's back; a read alone has to bring it back to 0600.
        QVERIFY(::chmod(QFile::encodeName(documentPath()).constData(), 0644) == 0);
        awaitTask(store->read());
        QCOMPARE(modeOf(documentPath()), 0600);

        // The replacement is a new file whose mode comes from the other process, and it is then
        // opened up further, so the write cannot rely on the mode set earlier.
        replaceFromOutside(documentPath(), R"([])");
        QVERIFY(::chmod(QFile::encodeName(documentPath()).constData(), 0666) == 0);
        awaitTask(store->write(notes(QStringLiteral("b"))));
        QCOMPARE(modeOf(documentPath()), 0600);

        // Re-applying an unchanged mode must not look like a change of the file.
        const quint64 revision = awaitTask(store->readSnapshot()).revision;
        // chmod updates a file's change time even when the mode stays the same, and the change
        // time is part of how the store notices outside changes. A needless chmod in this read
        // would therefore make the revision stale.
        awaitTask(store->read());
        QVERIFY(awaitTask(store->isCurrent(revision)));
    }

    void mutateAlwaysRewritesAndAFailingBodyWritesNothing()
    {
        auto store = makeStore();
        // With no file yet, the body receives the fallback and appends to it, so two notes are
        // stored.
        const auto first = awaitTask(store->mutate([](QList<Note>& value) { value.append(Note{QStringLiteral("x"), 2}); }));
        QCOMPARE(first.value, (QList<Note>{Note{QStringLiteral("fallback"), 1.5}, Note{QStringLiteral("x"), 2}}));
        // An empty body still counts as a write and moves the revision by one.
        const auto unchanged = awaitTask(store->mutate([](QList<Note>&) {}));
        QCOMPARE(unchanged.revision, first.revision + 1);

        const QByteArray before = contents(documentPath());
        // The body empties its list before throwing, which shows that it works on a copy: the file
        // keeps both notes and the last revision stays current.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(store->mutate([](QList<Note>& value) {
            value.clear();
            throw std::runtime_error("refused");
        })));
        QCOMPARE(contents(documentPath()), before);
        QVERIFY(awaitTask(store->isCurrent(unchanged.revision)));
    }

    void nonFiniteNumbersAreRefusedAndNothingIsWritten()
    {
        auto store = makeStore();
        awaitTask(store->write(notes(QStringLiteral("kept"))));
        try {
            // JSON has no form for NaN, so the store must report an encoding error before the
            // existing document is touched.
            awaitTask(store->write({Note{QStringLiteral("bad"), std::nan("")}}));
            QFAIL("a NaN was written");
        } catch (const DocumentStoreError& error) {
            QCOMPARE(error.kind(), DocumentStoreError::Kind::encoding);
        }
        // The two files expected in the folder after this are notes.json and its .lock; hidden
        // files are listed too, so a leftover with a leading dot would be counted.
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("kept")));
        // No temporary file was left behind.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void writersWaitForAnotherProcessHoldingTheLock()
    {
        auto store = makeStore();
        awaitTask(store->write(notes(QStringLiteral("before"))));

        // Another process holds the exclusive lock until its input closes.
        QProcess holder;
        holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), documentPath() + QStringLiteral(".lock"),
                                               QStringLiteral("-c"), QStringLiteral("echo locked; cat >/dev/null")});
        // The word "locked" is printed once flock has the lock, so waiting for output ensures the
        // lock is held before the write starts.
        QVERIFY(holder.waitForReadyRead());

        bool done = false;
        // The task starts running at the call and is kept in a variable while the test goes on;
        // awaiting it here would block the test, which has yet to release the lock.
        auto pending = writeThenFlag(store.get(), notes(QStringLiteral("after")), &done);
        // Runs the event loop, so a write that ignored the lock would have time to finish and set
        // the flag.
        QTest::qWait(300);
        QVERIFY(!done);
        QCOMPARE(contents(documentPath()), QByteArray(R"([{"text":"before","weight":1.5}])"));

        // End of input stops cat, the holder exits and its lock is released, which lets the
        // waiting write go ahead.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        // Keeps the event loop running until the flag is set, as the coroutine needs it to resume,
        // and fails after a timeout.
        QTRY_VERIFY(done);
        QCOMPARE(awaitTask(store->read()), notes(QStringLiteral("after")));
    }
};

// Supplies an application object and event loop without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(JSONDocumentStoreTest)
#include "tst_json_document_store.moc"
