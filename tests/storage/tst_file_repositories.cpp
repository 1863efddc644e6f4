// What the file repositories add to the shared contract: the documents on disk, their modes,
// the API key's place, damaged documents, and changes made by others.

#include "core/storage/repositories/FileAIUsageRepository.h"
#include "core/storage/repositories/FileDictionaryRepository.h"
#include "core/storage/repositories/FileDictionarySuggestionRepository.h"
#include "core/storage/repositories/FileHistoryRepository.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/InMemorySecretStore.h"
#include "tests/support/Settle.h"
#include "storage/StorageFixtures.h"
#include "storage/SystemCallFaults.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace sovri;
using namespace fixtures;

namespace {

// The entries come in by value so the coroutine's own frame holds them across its suspensions; the
// repository is a bare pointer and has to outlive the returned task.
QCoro::Task<> saveBoth(HistoryRepository* repository, HistoryEntry first, HistoryEntry second)
{
    // Both start before either finishes: their conditional writes race.
    QCoro::Task<> a = repository->save(std::move(first));
    // A QCoro task runs as soon as it is created, up to its first suspension. Creating both before
    // the first co_await is what makes the saves overlap; awaiting the first one before creating
    // the second would run them one after the other and test nothing.
    QCoro::Task<> b = repository->save(std::move(second));
    co_await std::move(a);
    co_await std::move(b);
}

// Runs the call and hands the storage error back by value, so a test can go on to check its kind,
// text or path. Exceptions of other types pass through unchanged. QVERIFY cannot be used here,
// since it leaves by a plain return and this function has a result.
template<typename Call> DocumentStoreError expectStoreError(Call call)
{
    try {
        call();
    } catch (const DocumentStoreError& error) {
        return error;
    }
    // Aborts the whole test program, not just the current test function; as qFatal does not
    // return, no value is needed after it.
    qFatal("no storage error");
}

}  // namespace

// Tests share no files: init() gives each test function, and each data row of one, a new temporary
// folder. Most tests then work on documents under its data folder and use a second repository
// object on the same path to stand for another process or a restart.
class FileRepositoriesTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init() can replace it; destroying the old QTemporaryDir also deletes
    // the folder and what the last test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const char* name) const { return m_dir->filePath(QStringLiteral("data/") + QLatin1String(name)); }

private slots:
    // Qt Test calls this once before the first test function, so the zone is set before a test
    // builds a local time. usageKeepsNinetyLocalDaysWithTheBoundary relies on it: its cutoff is
    // the same clock time ninety days earlier, which a clock change in between would make harder
    // to reason about.
    void initTestCase()
    {
        // A zone with daylight-saving time, and none of its changes between April and June.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The folder exists before the test starts, but no document or lock file does, so tests
        // can tell what a repository itself creates.
        QDir().mkpath(m_dir->filePath(QStringLiteral("data")));
    }

    void everyDocumentIsOwnerOnlyInAnOwnerOnlyFolder()
    {
        // Neither level of this path exists yet, unlike the data folder of the other tests. The
        // repositories have to create both, and the mode of the upper level is checked as well as
        // that of the one holding the documents.
        const QString root = m_dir->filePath(QStringLiteral("fresh/app.sovri.mac"));
        const auto at = [&](const char* name) { return root + QLatin1Char('/') + QLatin1String(name); };
        FileHistoryRepository history(at("history.json"));
        FileDictionaryRepository dictionary(at("dictionary.json"));
        FileDictionarySuggestionRepository suggestions(at("dictionary-suggestions.json"));
        FilePreferencesRepository preferences(at("preferences.json"), std::make_shared<InMemorySecretStore>());
        FileAIUsageRepository usage(at("ai-usage.json"));
        awaitTask(history.save(historyEntry(1, 100)));
        awaitTask(dictionary.save(dictionaryEntry(1, QStringLiteral("a"))));
        awaitTask(suggestions.save(DictionarySuggestionState()));
        awaitTask(preferences.save(UserPreferences()));
        awaitTask(usage.append(usageRecord(1, QDateTime::currentDateTimeUtc())));

        QCOMPARE(modeOf(root), 0700);
        QCOMPARE(modeOf(m_dir->filePath(QStringLiteral("fresh"))), 0700);
        // Hidden files are listed too, so a temporary file with a leading dot that a write left
        // behind would raise the count and fail the test.
        const QStringList files = QDir(root).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 10);  // five documents and their lock files, nothing else
        for (const QString& name : files)
            QVERIFY2(modeOf(root + QLatin1Char('/') + name) == 0600, qPrintable(name));
    }

    void historyReadsCreateNothingAndIdenticalSavesWriteNothing()
    {
        FileHistoryRepository repository(path("history.json"));
        QVERIFY(awaitTask(repository.entries()).isEmpty());
        QCOMPARE(awaitTask(repository.page(HistoryPageRequest())), HistoryPage());
        // Both reads above returned empty results for a missing document; an empty folder shows
        // that they did not leave a lock file either.
        QVERIFY(QDir(m_dir->filePath(QStringLiteral("data"))).isEmpty());

        awaitTask(repository.save(historyEntry(1, 100)));
        const CoordinatedFile file(path("history.json"), std::nullopt);
        const FileFingerprint before = file.fingerprint();
        awaitTask(repository.save(historyEntry(1, 100)));
        // No entry with this id was saved, so there is nothing to delete. The retention call after
        // it finds nothing either: its clock stands at 100, the time of the only entry, which is
        // therefore well within one day.
        awaitTask(repository.deleteEntry(uuid(2)));
        awaitTask(repository.applyRetention(HistoryRetention::oneDay, at(100)));
        QVERIFY(file.fingerprint() == before);  // same inode, size and times: never rewritten
    }

    // Checks that a save whose document changed under it is merged and not lost. With one entry
    // stored first and two racing ones, a save that overwrote the other would leave two entries
    // instead of three.
    void concurrentSavesBothLand()
    {
        FileHistoryRepository repository(path("history.json"));
        awaitTask(repository.save(historyEntry(1, 100)));
        awaitTask(saveBoth(&repository, historyEntry(2, 200), historyEntry(3, 300)));
        // A second repository (another process) sees all three.
        FileHistoryRepository other(path("history.json"));
        QCOMPARE(awaitTask(other.entries()).size(), 3);
    }

    void historySeesAndKeepsChangesMadeByOthers()
    {
        FileHistoryRepository mine(path("history.json"));
        FileHistoryRepository theirs(path("history.json"));
        awaitTask(mine.save(historyEntry(1, 100, QStringLiteral("aaaa"))));
        // This read matters for the next step: without it there would be no cached list that could
        // wrongly be served after the file is replaced.
        QCOMPARE(awaitTask(mine.entries()).size(), 1);  // cached now

        // Same size, replaced by someone else: the cache must not hide it.
        writeFile(path("history.json.new"), json::encodeDocument(QList<HistoryEntry>{historyEntry(1, 100, QStringLiteral("bbbb"))}));
        // The rename puts a different inode at the path while the size stays equal, as "aaaa" and
        // "bbbb" have the same length. A cache that compared sizes alone would still return the
        // old text.
        QVERIFY(::rename(QFile::encodeName(path("history.json.new")).constData(), QFile::encodeName(path("history.json")).constData()) == 0);
        QCOMPARE(awaitTask(mine.entries()).first().finalText, QStringLiteral("bbbb"));

        // A save prepared against an older state is redone on fresh data, keeping the other's entry.
        awaitTask(theirs.save(historyEntry(2, 200)));
        // The last state this repository read holds only entry 1. Writing from that state would
        // drop entry 2, so the count of three below proves that the document was read again.
        awaitTask(mine.save(historyEntry(3, 300)));
        QCOMPARE(awaitTask(theirs.entries()).size(), 3);
    }

    void historyRedoesLostRacesAndGivesUpAfterEight_data()
    {
        QTest::addColumn<int>("racedWrites");
        QTest::newRow("three lost races, then it lands") << 3;
        // Any number from maximumAttempts upwards would do; this one is large enough that the hook
        // interferes with each attempt the repository makes.
        QTest::newRow("every race lost") << 1000;
    }

    // The hook plays the other process: it runs just before a write and changes the document, so
    // the write finds a state it was not prepared for. With three raced writes, calls 1 to 3
    // interfere, call 4 returns at once and its write lands, which gives attempts = 4.
    void historyRedoesLostRacesAndGivesUpAfterEight()
    {
        QFETCH(int, racedWrites);
        FileHistoryRepository mine(path("history.json"));
        QList<HistoryEntry> theirs{historyEntry(1, 100)};
        awaitTask(mine.save(theirs.first()));
        int attempts = 0;
        mine.setBeforeWriteForTesting([&] {
            if (++attempts > racedWrites)
                return;
            // Another process saves one of its own in the window between our read and write.
            theirs.prepend(historyEntry(100 + attempts, 1000 + attempts));
            // The list is written whole and kept in step with the file, so it can serve as the
            // expected content later. The entries added here have ids 101, 102, … and times 1001,
            // 1002, …, distinct from those of the test's own two entries.
            writeFile(path("history.json"), json::encodeDocument(theirs));
        });

        // Time 5000 is later than that of the entries the hook adds, so this entry is expected at
        // the head of the list when its save succeeds.
        const HistoryEntry ours = historyEntry(2, 5000);
        // A separate repository does the checking, so the result comes from the document and not
        // from what the saving one holds in memory.
        FileHistoryRepository reader(path("history.json"));
        if (racedWrites < FileHistoryRepository::maximumAttempts) {
            awaitTask(mine.save(ours));
            QCOMPARE(attempts, racedWrites + 1);
            QList<HistoryEntry> expected = theirs;
            expected.prepend(ours);
            QCOMPARE(awaitTask(reader.entries()), expected);
            return;
        }
        const DocumentStoreError error = expectStoreError([&] { awaitTask(mine.save(ours)); });
        QCOMPARE(error.kind(), DocumentStoreError::Kind::conflict);
        // The number in this text is written out, while the checks around it use maximumAttempts;
        // a change of that constant has to be made here too.
        QVERIFY2(error.description().contains(QStringLiteral("8 attempts")), qPrintable(error.description()));
        QCOMPARE(attempts, FileHistoryRepository::maximumAttempts);
        QCOMPARE(awaitTask(reader.entries()), theirs);  // every other save kept, ours not written
    }

    // A history that cannot be decoded is reported and left in place, byte for byte. That differs
    // from preferences and suggestions, whose damaged documents are moved aside, so a save here
    // must fail and not start a new list over the old data.
    void damagedHistoryFailsEveryReadingOperationAndStaysAsItIs()
    {
        writeFile(path("history.json"), "[{\"id\":");
        FileHistoryRepository repository(path("history.json"));
        expectStoreError([&] { awaitTask(repository.entries()); });
        expectStoreError([&] { awaitTask(repository.save(historyEntry(1, 1))); });
        expectStoreError([&] { awaitTask(repository.applyRetention(HistoryRetention::oneWeek, at(1))); });
        // Keeping everything needs no look at the entries, so this call succeeds on the same
        // damaged file; a storage error thrown here would fail the test.
        awaitTask(repository.applyRetention(HistoryRetention::forever, at(1)));  // reads nothing
        QCOMPARE(contents(path("history.json")), QByteArray("[{\"id\":"));
    }

    void apiKeyLivesInTheSecretStoreOnly()
    {
        auto secrets = std::make_shared<InMemorySecretStore>();
        FilePreferencesRepository repository(path("preferences.json"), secrets);
        UserPreferences preferences;
        preferences.remoteProvider.apiKey = QStringLiteral("sk-secret-1");
        awaitTask(repository.save(preferences));
        QVERIFY(!contents(path("preferences.json")).contains("sk-secret"));
        // The field stays in the document with an empty value; it is only the key itself that goes
        // elsewhere.
        QVERIFY(contents(path("preferences.json")).contains("\"apiKey\":\"\""));
        QCOMPARE(secrets->secret(), QStringLiteral("sk-secret-1"));
        QCOMPARE(modeOf(path("preferences.json")), 0600);

        // Only a changed key touches the secret store.
        const int changes = secrets->changeCount();
        // The count is taken after the first save, so it covers that save's store write. The
        // second save carries the same key with another setting changed and must leave the count
        // alone.
        preferences.launchAtLogin = true;
        awaitTask(repository.save(preferences));
        QCOMPARE(secrets->changeCount(), changes);

        // A new repository has no memory of the key, so equality with the full preferences shows
        // that load() joins the document with the key from the secret store.
        FilePreferencesRepository restarted(path("preferences.json"), secrets);
        QCOMPARE(awaitTask(restarted.load()), preferences);
    }

    void keyOfAnOlderDocumentMovesIntoTheSecretStore()
    {
        UserPreferences old;
        old.remoteProvider.apiKey = QStringLiteral("sk-legacy");
        // Encoding the preferences directly, past the repository, puts the key into the document
        // in plain text, which is the state an older document is in.
        writeFile(path("preferences.json"), json::encodeDocument(old));
        auto secrets = std::make_shared<InMemorySecretStore>();
        FilePreferencesRepository repository(path("preferences.json"), secrets);
        // load() does more than read here: it stores the key and rewrites the document without it,
        // while the caller still gets the key. The second load at the end finds none in the
        // document and has to take it from the store.
        QCOMPARE(awaitTask(repository.load()).remoteProvider.apiKey, QStringLiteral("sk-legacy"));
        QCOMPARE(secrets->secret(), QStringLiteral("sk-legacy"));
        QVERIFY(!contents(path("preferences.json")).contains("sk-legacy"));
        QCOMPARE(awaitTask(repository.load()).remoteProvider.apiKey, QStringLiteral("sk-legacy"));
    }

    // Follows a key whose move fails: the document may lose it only once the store has it. So
    // load() returns the key and gives one notice, a save meanwhile keeps it in the document, and
    // the first save after the store recovers moves it.
    void keyStaysInTheOlderDocumentWhenTheSecretStoreRefusesIt()
    {
        UserPreferences old;
        old.remoteProvider.apiKey = QStringLiteral("sk-legacy");
        writeFile(path("preferences.json"), json::encodeDocument(old));
        auto secrets = std::make_shared<InMemorySecretStore>();
        secrets->setFailsWriting(true);
        QStringList notices;
        FilePreferencesRepository repository(path("preferences.json"), secrets,
                                             [&](const QString& notice) { notices.append(notice); });
        QCOMPARE(awaitTask(repository.load()).remoteProvider.apiKey, QStringLiteral("sk-legacy"));
        QCOMPARE(notices.size(), 1);
        QVERIFY(contents(path("preferences.json")).contains("sk-legacy"));  // not lost
        // A later save keeps the settings and leaves the key where it is until the store takes it.
        old.showInDock = false;
        // This save rewrites the whole document, so the key survives only because the repository
        // puts it back in; writing the usual empty field would destroy the only stored copy.
        awaitTask(repository.save(old));
        QVERIFY(contents(path("preferences.json")).contains("sk-legacy"));
        QVERIFY(contents(path("preferences.json")).contains("\"showInDock\":false"));

        secrets->setFailsWriting(false);
        old.launchAtLogin = true;
        // The key is the same as in the save before, yet it has to be offered to the store again,
        // since the earlier attempts failed. The document is cleared of it in the same save.
        awaitTask(repository.save(old));
        QCOMPARE(secrets->secret(), QStringLiteral("sk-legacy"));
        QVERIFY(!contents(path("preferences.json")).contains("sk-legacy"));
        FilePreferencesRepository restarted(path("preferences.json"), secrets);
        QCOMPARE(awaitTask(restarted.load()), old);
    }

    // A key that could not be read is unknown, not empty: only the user's own change of the key
    // reaches the secret store.
    void unreadKeySurvivesUnrelatedSaves()
    {
        auto secrets = std::make_shared<InMemorySecretStore>(QStringLiteral("sk-real"));
        secrets->setFailsReading(true);
        FilePreferencesRepository repository(path("preferences.json"), secrets, [](const QString&) {});
        // The failed read gives an empty key without an exception. The repository has to remember
        // that this emptiness means unknown, because the preferences object handed back cannot
        // show the difference.
        UserPreferences preferences = awaitTask(repository.load());
        QVERIFY(preferences.remoteProvider.apiKey.isEmpty());
        secrets->setFailsReading(false);  // the keyring answers again, as after a one-off failure

        preferences.showInDock = false;
        awaitTask(repository.save(preferences));
        preferences.launchAtLogin = true;
        // A second save with the key still untouched, because the first one must not turn the
        // unknown key into a known empty one.
        awaitTask(repository.save(preferences));
        QCOMPARE(secrets->secret(), QStringLiteral("sk-real"));
        // The count shows that the store was not written at all; comparing the secret alone would
        // miss a save that wrote the same value again.
        QCOMPARE(secrets->changeCount(), 0);

        // A key the user enters is stored; clearing it on purpose removes it.
        preferences.remoteProvider.apiKey = QStringLiteral("sk-typed");
        awaitTask(repository.save(preferences));
        QCOMPARE(secrets->secret(), QStringLiteral("sk-typed"));
        // The key is known by now, as the save before stored it, so an empty value is a real
        // change and removes the secret. The same empty value in the first two saves meant
        // nothing.
        preferences.remoteProvider.apiKey.clear();
        awaitTask(repository.save(preferences));
        QCOMPARE(secrets->secret(), QString());
    }

    // Defaults taken after a damaged document carry no key the user chose either.
    void defaultsAfterADamagedDocumentKeepTheKey()
    {
        writeFile(path("preferences.json"), "{\"hotkeys\":7");
        auto secrets = std::make_shared<InMemorySecretStore>(QStringLiteral("sk-real"));
        FilePreferencesRepository repository(path("preferences.json"), secrets);
        expectStoreError([&] { awaitTask(repository.load()); });
        // These preferences have an empty key, just as if the user had cleared it. As load()
        // failed, the repository has not read the key, and saving them must not delete the one in
        // the store.
        UserPreferences defaults;
        defaults.showInDock = false;
        awaitTask(repository.save(defaults));
        QCOMPARE(secrets->secret(), QStringLiteral("sk-real"));
    }

    // Without any secret store the settings are still kept; only a key the user enters is not, and
    // a notice says so.
    void settingsAreKeptWithoutASecretStore()
    {
        auto secrets = std::make_shared<InMemorySecretStore>();
        secrets->setFailsReading(true);
        secrets->setFailsWriting(true);
        QStringList notices;
        FilePreferencesRepository repository(path("preferences.json"), secrets,
                                             [&](const QString& notice) { notices.append(notice); });
        UserPreferences preferences = awaitTask(repository.load());
        // Drops whatever load() may have reported, so that the counts below cover saves only.
        notices.clear();
        preferences.showInDock = false;
        awaitTask(repository.save(preferences));
        QVERIFY(notices.isEmpty());

        preferences.launchAtLogin = true;
        preferences.remoteProvider.apiKey = QStringLiteral("sk-typed");
        // A refused key is reported by the result false and a notice, not by an exception, because
        // the document itself was written. Callers have to look at the result to learn that the
        // key was not kept.
        QVERIFY(!awaitTask(repository.save(preferences)));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().contains(QStringLiteral("其他设置已保存")));
        QVERIFY(!notices.first().contains(QStringLiteral("sk-")));
        QVERIFY(!contents(path("preferences.json")).contains("sk-typed"));

        FilePreferencesRepository restarted(path("preferences.json"), secrets, [](const QString&) {});
        // What a restart should find: the changed settings, including launchAtLogin from the save
        // that returned false, but no key.
        UserPreferences expected = preferences;
        expected.remoteProvider.apiKey.clear();
        QCOMPARE(awaitTask(restarted.load()), expected);

        // The refused key is not taken as kept: the next save carrying it tries the store again.
        QVERIFY(!awaitTask(repository.save(preferences)));
        QCOMPARE(notices.size(), 2);
        secrets->setFailsWriting(false);
        // The same preferences as in the two refused saves; now the store takes the key, the
        // result is true and no further notice is given.
        QVERIFY(awaitTask(repository.save(preferences)));
        QCOMPARE(secrets->secret(), QStringLiteral("sk-typed"));
        QCOMPARE(notices.size(), 2);
        QVERIFY(awaitTask(repository.save(preferences)));  // kept: the store is left alone
    }

    // After the rename the settings are written: a folder that cannot be synced is no failed save,
    // and the new key stays.
    void folderSyncFailureAfterTheRenameKeepsTheSave()
    {
        auto secrets = std::make_shared<InMemorySecretStore>(QStringLiteral("sk-old"));
        FilePreferencesRepository repository(path("preferences.json"), secrets);
        UserPreferences preferences = awaitTask(repository.load());
        preferences.remoteProvider.apiKey = QStringLiteral("sk-new");
        preferences.showInDock = false;
        {
            // The inner block limits the injected error to this one save; the load by the
            // restarted repository runs outside it.
            const systemCallFaults::Scoped<int> fault(systemCallFaults::folderSyncError, EIO);
            // Besides hiding the expected warning, this makes the test fail if the warning is not
            // printed, so the sync failure may not be swallowed silently.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be synced")));
            awaitTask(repository.save(preferences));
        }
        // A save that counted as failed would have to leave the old key in place, as
        // failedDocumentWriteLeavesTheKeyAlone demands; here the document already has the new
        // settings, so the new key has to match them.
        QCOMPARE(secrets->secret(), QStringLiteral("sk-new"));
        FilePreferencesRepository restarted(path("preferences.json"), secrets);
        QCOMPARE(awaitTask(restarted.load()), preferences);
    }

    void unreadableSecretStoreKeepsTheSettings()
    {
        // Only a user of a remote provider is told; for anyone else there is no key to miss.
        for (const bool remote : {true, false}) {
            UserPreferences stored;
            stored.showInDock = false;
            if (remote)
                stored.setIntelligenceMode(IntelligenceMode::remote);
            auto secrets = std::make_shared<InMemorySecretStore>(QStringLiteral("sk-unreachable"));
            FilePreferencesRepository writer(path("preferences.json"), secrets);
            // The settings are written while the store still works, and reading is made to fail
            // only afterwards. Both passes use the same path, so the second one saves over the
            // document of the first.
            awaitTask(writer.save(stored));

            secrets->setFailsReading(true);
            QStringList notices;
            FilePreferencesRepository repository(path("preferences.json"), secrets,
                                                 [&](const QString& notice) { notices.append(notice); });
            const UserPreferences loaded = awaitTask(repository.load());
            QCOMPARE(loaded.showInDock, false);
            QVERIFY(loaded.remoteProvider.apiKey.isEmpty());
            // The key is missing in both passes; only the mode decides whether that deserves a
            // notice.
            QCOMPARE(notices.size(), remote ? 1 : 0);
            if (remote)
                QVERIFY(!notices.first().contains(QStringLiteral("sk-")));
        }
    }

    void failedDocumentWriteLeavesTheKeyAlone()
    {
        auto secrets = std::make_shared<InMemorySecretStore>(QStringLiteral("sk-old"));
        FilePreferencesRepository repository(path("preferences.json"), secrets);
        // Loading first makes the old key known to the repository, so the save below sees a real
        // change of key and not an unknown one.
        QCOMPARE(awaitTask(repository.load()).remoteProvider.apiKey, QStringLiteral("sk-old"));
        // A folder where the document belongs makes the rename fail, even for root.
        QVERIFY(QDir().mkpath(path("preferences.json")));
        UserPreferences changed;
        changed.remoteProvider.apiKey = QStringLiteral("sk-new");
        // Document and key must change together or not at all: when the document cannot be put in
        // place, the store has to hold the old key afterwards.
        expectStoreError([&] { awaitTask(repository.save(changed)); });
        QCOMPARE(secrets->secret(), QStringLiteral("sk-old"));
    }

    // Runs both kinds of document with and without RENAME_NOREPLACE, the rename flag that refuses
    // to overwrite an existing target. The result must be the same where the file system does not
    // offer it.
    void undecodableDocumentsAreMovedAsideBeforeTheNextWrite_data()
    {
        QTest::addColumn<bool>("preferences");
        QTest::addColumn<bool>("noReplaceRename");  // false: a file system without RENAME_NOREPLACE (NFS)
        QTest::newRow("preferences") << true << true;
        QTest::newRow("suggestions") << false << true;
        QTest::newRow("preferences, no RENAME_NOREPLACE") << true << false;
        QTest::newRow("suggestions, no RENAME_NOREPLACE") << false << false;
    }
    void undecodableDocumentsAreMovedAsideBeforeTheNextWrite()
    {
        QFETCH(bool, preferences);
        QFETCH(bool, noReplaceRename);
        const systemCallFaults::Scoped<bool> fault(systemCallFaults::noReplaceRenameUnsupported, !noReplaceRename);
        const QString document = path(preferences ? "preferences.json" : "dictionary-suggestions.json");
        // Two kinds of damage: the first text breaks off before its closing brace and is no valid
        // JSON, the second is valid but has a number where the suggestions belong. Both have to
        // count as decoding failures.
        const QByteArray damaged = preferences ? QByteArray("{\"hotkeys\":7") : QByteArray("{\"suggestions\":3}");
        writeFile(document, damaged);
        FilePreferencesRepository preferencesRepository(document, std::make_shared<InMemorySecretStore>());
        FileDictionarySuggestionRepository suggestions(document);

        const DocumentStoreError error = expectStoreError([&] {
            if (preferences)
                awaitTask(preferencesRepository.load());
            else
                awaitTask(suggestions.load());
        });
        QVERIFY(error.isDecodingFailure());
        QVERIFY(error.movedAsidePath());
        QVERIFY(error.description().contains(*error.movedAsidePath()));
        // The damaged bytes are already at the side path when load() throws, so the error can name
        // a file that exists. They are compared again after the save, which must write a fresh
        // document without touching them.
        QCOMPARE(contents(*error.movedAsidePath()), damaged);

        if (preferences)
            awaitTask(preferencesRepository.save(UserPreferences()));
        else
            awaitTask(suggestions.save(DictionarySuggestionState()));
        QCOMPARE(contents(*error.movedAsidePath()), damaged);
        QVERIFY(contents(document) != damaged);
    }

    void dictionaryOrdersByChangeThenPhrase()
    {
        // Written directly, so the times stay as given and the file order differs from the
        // expected one. The latest change comes first: zeta with 200. The other two tie at 100 and
        // are ordered by phrase, where the capital in "Apple" sorts before the small letter.
        writeFile(path("dictionary.json"),
                  json::encodeDocument(QList<DictionaryEntry>{dictionaryEntry(1, QStringLiteral("apple"), 100),
                                                              dictionaryEntry(2, QStringLiteral("Apple"), 100),
                                                              dictionaryEntry(3, QStringLiteral("zeta"), 200)}));
        FileDictionaryRepository repository(path("dictionary.json"));
        QStringList phrases;
        for (const DictionaryEntry& entry : awaitTask(repository.entries()))
            phrases.append(entry.phrase);
        QCOMPARE(phrases, (QStringList{QStringLiteral("zeta"), QStringLiteral("Apple"), QStringLiteral("apple")}));
    }

    void dictionarySaveStampsTheTimeAndKeepsTheFileOrder()
    {
        QDateTime clock = at(1'800'000'000);
        // The lambda captures the clock by reference, so moving the variable forward changes the
        // time of the next save.
        FileDictionaryRepository repository(path("dictionary.json"), [&] { return clock; });
        awaitTask(repository.save(dictionaryEntry(1, QStringLiteral("one"), 5)));
        clock = clock.addSecs(10);
        awaitTask(repository.save(dictionaryEntry(2, QStringLiteral("two"), 5)));
        clock = clock.addSecs(10);
        DictionaryEntry changed = dictionaryEntry(1, QStringLiteral("one"), 5);
        changed.replacement = QStringLiteral("ONE");
        // The entries are passed in with time 5, but a save replaces it with the clock: entry 1
        // first gets the start time, entry 2 ten seconds more, and this third save gives entry 1
        // twenty seconds more.
        awaitTask(repository.save(changed));

        const auto stored = json::decodeDocument<QList<DictionaryEntry>>(contents(path("dictionary.json")));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).replacement, QStringLiteral("ONE"));  // replaced in place
        QCOMPARE(stored.at(0).updatedAt, clock);
        // Entry 1 leads only because its second save stamped it anew; with its first time it would
        // come after entry 2, which is ten seconds younger.
        QCOMPARE(awaitTask(repository.entries()).first().id, uuid(1));
    }

    void dictionaryImportMergesByPhraseAndApplication()
    {
        FileDictionaryRepository repository(path("dictionary.json"));
        const QString mail = QStringLiteral("org.example.Mail");
        // One phrase twice, once global and once for a single application; the two must be kept
        // apart both within this import and when the next one is merged.
        awaitTask(repository.importEntries({dictionaryEntry(1, QStringLiteral("GitHub")),
                                            dictionaryEntry(2, QStringLiteral("GitHub"), 1'700'000'000, mail)}));
        DictionaryEntry replacement = dictionaryEntry(3, QStringLiteral("github"), 1'650'000'000);
        // Gives the imported entry a creation time of its own, so the last check can tell whether
        // it was taken over or the stored entry's time was kept.
        replacement.createdAt = at(1'650'000'000);
        awaitTask(repository.importEntries({replacement, dictionaryEntry(4, QStringLiteral("Other")),
                                            dictionaryEntry(5, QStringLiteral("OTHER"))}));

        const auto stored = json::decodeDocument<QList<DictionaryEntry>>(contents(path("dictionary.json")));
        QList<QUuid> ids;
        for (const DictionaryEntry& entry : stored)
            ids.append(entry.id);
        // The global entry gave way wholly (id and times); the application's one stayed; the second of
        // two imported duplicates took the first one's place.
        QCOMPARE(ids, (QList<QUuid>{uuid(3), uuid(2), uuid(5)}));
        QCOMPARE(stored.at(0).createdAt, at(1'650'000'000));
    }

    // Entries are written "phrase" (global) or "phrase@scope" ("phrase@" is an empty scope, not a
    // global one); stored entries get ids 1, 2, …, imported ones 101, 102, …
    void dictionaryImportMergeOutcome_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("imported");
        QTest::addColumn<QList<int>>("expected");

        // Items are char16_t literals so that a row can hold any UTF-16 unit, even an unpaired
        // surrogate, which a UTF-8 literal could not express.
        const auto list = [](std::initializer_list<const char16_t*> items) {
            QStringList result;
            for (const char16_t* item : items)
                result.append(QString::fromUtf16(item));
            return result;
        };
        QTest::newRow("new entries appended in file order")
            << list({u"a"}) << list({u"c", u"b"}) << QList<int>{1, 101, 102};
        // The ids are 101 to 104 in file order. GitHub, github and GITHUB count as one phrase, so
        // 104 ends up in the first place and 102 follows.
        QTest::newRow("duplicates in the file: the last one in the first one's place")
            << QStringList() << list({u"GitHub", u"x", u"github", u"GITHUB"}) << QList<int>{104, 102};
        QTest::newRow("a stored entry replaced in place")
            << list({u"a", u"b", u"c"}) << list({u"B"}) << QList<int>{1, 101, 3};
        // The two imported entries are first reduced to one, 102. It replaces stored entry 2, the
        // first match, while the equal stored entry 3 stays as it was.
        QTest::newRow("only the first of equal stored entries is replaced")
            << list({u"x", u"a", u"A"}) << list({u"a", u"A"}) << QList<int>{1, 102, 3};
        // Folding turns ß into ss, so the two phrases match although their lengths differ.
        // Comparing lower-case forms would not find this pair.
        QTest::newRow("full case folding") << list({u"Straße"}) << list({u"STRASSE"}) << QList<int>{101};
        QTest::newRow("title case") << list({u"ǅemal"}) << list({u"ǆemal"}) << QList<int>{101};
        QTest::newRow("dotless i is another letter") << list({u"ı"}) << list({u"I"}) << QList<int>{1, 101};
        QTest::newRow("dotted capital I folds to i and a dot") << list({u"İ"}) << list({u"i\u0307"})
                                                                 << QList<int>{101};
        // An accented letter and the plain letter followed by a combining accent are canonically
        // equal in Unicode, so the comparison has to normalize as well as fold case.
        QTest::newRow("composed and decomposed") << list({u"caf\u00e9"}) << list({u"CAFE\u0301"}) << QList<int>{101};
        QTest::newRow("singleton decomposition") << list({u"\u212b"}) << list({u"\u00e5"}) << QList<int>{101};
        // A dot above and a dot below attach independently, so their order carries no meaning;
        // normalization sorts them and both spellings become the same.
        QTest::newRow("combining marks reordered") << list({u"q\u0307\u0323"}) << list({u"Q\u0323\u0307"})
                                                    << QList<int>{101};
        QTest::newRow("white space counts") << list({u"a"}) << list({u"a ", u" a"}) << QList<int>{1, 101, 102};
        QTest::newRow("global and scoped differ")
            << list({u"a", u"a@org.x"}) << list({u"A@org.x", u"b@org.x", u"B"}) << QList<int>{1, 101, 102, 103};
        // Id 101 has a scope not stored yet and is appended, while 102 matches the stored entry
        // and takes its place at the front. That is why 102 comes first.
        QTest::newRow("two scopes differ")
            << list({u"a@org.x"}) << list({u"a@org.y", u"A@org.x"}) << QList<int>{102, 101};
        QTest::newRow("scope compared exactly") << list({u"a@org.x"}) << list({u"a@org.X"}) << QList<int>{1, 101};
        // Ids 102 and 103 share the empty scope, so the later one wins; 101 is global and stays
        // apart.
        QTest::newRow("an empty scope is not global") << QStringList() << list({u"a", u"a@", u"A@"})
                                                       << QList<int>{101, 103};
        QTest::newRow("a lone surrogate reads as the replacement character")
            << QStringList() << list({u"x\xd800", u"X\xfffd"}) << QList<int>{102};
        QTest::newRow("nothing imported") << list({u"b", u"a"}) << QStringList() << QList<int>{1, 2};
    }

    void dictionaryImportMergeOutcome()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, imported);
        QFETCH(QList<int>, expected);
        const auto entries = [](const QStringList& specs, int firstID) {
            QList<DictionaryEntry> result;
            for (const QString& spec : specs) {
                // Without an @ the scope is nullopt. For "a@" the position is 1 and the rest is
                // empty, which gives an optional holding an empty string, the case that must not
                // count as global.
                const qsizetype at = spec.indexOf(u'@');
                // The id is taken from the list's size before the append, so the first item gets
                // firstID itself.
                result.append(dictionaryEntry(firstID + int(result.size()), at < 0 ? spec : spec.left(at), 1'700'000'000,
                                              at < 0 ? std::nullopt : std::optional<QString>(spec.mid(at + 1))));
            }
            return result;
        };
        FileDictionaryRepository repository(path("dictionary.json"));
        // With nothing stored the file is not written at all, so those rows also cover an import
        // that starts without a document.
        if (!stored.isEmpty())
            writeFile(path("dictionary.json"), json::encodeDocument(entries(stored, 1)));
        awaitTask(repository.importEntries(entries(imported, 101)));

        QList<int> ids;
        // Turns the UUID back into the small number it was made from: the last group is read as
        // decimal, so 000000000101 gives 101. This depends on uuid() writing its number there in
        // decimal digits.
        for (const DictionaryEntry& entry :
             json::decodeDocument<QList<DictionaryEntry>>(contents(path("dictionary.json"))))
            ids.append(int(entry.id.toString(QUuid::WithoutBraces).section(u'-', 4).toLongLong()));
        QCOMPARE(ids, expected);
    }

    // The text is valid JSON, but its element is a number and not an entry. Even an import of
    // nothing has to fail, and the file must keep its bytes, as a damaged dictionary is not
    // replaced.
    void damagedDictionaryFailsEveryOperation()
    {
        writeFile(path("dictionary.json"), "[1]");
        FileDictionaryRepository repository(path("dictionary.json"));
        expectStoreError([&] { awaitTask(repository.entries()); });
        expectStoreError([&] { awaitTask(repository.save(dictionaryEntry(1, QStringLiteral("a")))); });
        expectStoreError([&] { awaitTask(repository.deleteEntry(uuid(1))); });
        expectStoreError([&] { awaitTask(repository.importEntries({})); });
        QCOMPARE(contents(path("dictionary.json")), QByteArray("[1]"));
    }

    void usageKeepsNinetyLocalDaysWithTheBoundary()
    {
        const QDateTime now(QDate(2026, 6, 30), QTime(10, 0), Qt::LocalTime);
        // Ninety days back from 30 June: 30 days lead to 31 May, 31 more to 30 April and 29 more
        // to 1 April, at the same local time.
        const QDateTime cutoff(QDate(2026, 4, 1), QTime(10, 0), Qt::LocalTime);
        QCOMPARE(FileAIUsageRepository::retentionCutoff(now), cutoff);
        // One record lies a second before the cutoff and one exactly on it, so the later checks
        // show on which side the boundary itself falls: record 2 is kept.
        writeFile(path("ai-usage.json"),
                  json::encodeDocument(QList<AIUsageRecord>{usageRecord(1, cutoff.addSecs(-1)), usageRecord(2, cutoff)}));

        FileAIUsageRepository repository(path("ai-usage.json"), [&] { return now; });
        // Reading never prunes.
        const QByteArray before = contents(path("ai-usage.json"));
        // Asking from a day before the cutoff returns the expired record too, so reading filters
        // by the time asked for and not by the retention.
        QCOMPARE(awaitTask(repository.records(cutoff.addDays(-1))).size(), 2);
        QCOMPARE(contents(path("ai-usage.json")), before);

        // An old record is still appended at the end, and only the next append drops it.
        awaitTask(repository.append(usageRecord(3, now.addDays(-100))));
        // The append dropped record 1 and kept 2, but did not apply the cutoff to the record it
        // was adding: record 3 is a hundred days old and still stored. The next append treats it
        // as any other old record, leaving 2 and 4.
        auto stored = json::decodeDocument<QList<AIUsageRecord>>(contents(path("ai-usage.json")));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).id, uuid(2));
        QCOMPARE(stored.at(1).id, uuid(3));
        awaitTask(repository.append(usageRecord(4, now)));
        stored = json::decodeDocument<QList<AIUsageRecord>>(contents(path("ai-usage.json")));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(1).id, uuid(4));

        awaitTask(repository.deleteAll());
        // Deleting everything leaves a document with an empty list, not a missing file.
        QCOMPARE(contents(path("ai-usage.json")), QByteArray("[]"));
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(FileRepositoriesTest)
#include "tst_file_repositories.moc"
