// The behaviour the file and in-memory repositories share, run against both.

#include "core/storage/memory/InMemoryAIUsageRepository.h"
#include "core/storage/memory/InMemoryDictionaryRepository.h"
#include "core/storage/memory/InMemoryDictionarySuggestionRepository.h"
#include "core/storage/memory/InMemoryHistoryRepository.h"
#include "core/storage/memory/InMemoryPreferencesRepository.h"
#include "core/storage/repositories/FileAIUsageRepository.h"
#include "core/storage/repositories/FileDictionaryRepository.h"
#include "core/storage/repositories/FileDictionarySuggestionRepository.h"
#include "core/storage/repositories/FileHistoryRepository.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/InMemorySecretStore.h"
#include "tests/support/Settle.h"
#include "storage/StorageFixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sovri;
using namespace fixtures;

// Test bodies talk to the repository interfaces, and the helpers below pick the implementation
// from the global "file" column. An expectation written here therefore has to hold for both kinds
// of storage.
class RepositoryContractsTest : public QObject {
    Q_OBJECT

private:
    // Replaced before each test function, so no document written by one run is seen by the next.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Valid once init() has made the folder; a path is tied to the folder of the current run.
    QString path(const char* name) const { return m_dir->filePath(QLatin1String(name)); }

    // A history repository holding `entries`, stored in the given (unsorted) order.
    std::unique_ptr<HistoryRepository> history(const QList<HistoryEntry>& entries)
    {
        // Reads the row set up by initTestCase_data(), which is why no test has to pass the kind
        // of storage along.
        QFETCH_GLOBAL(bool, file);
        if (!file)
            return std::make_unique<InMemoryHistoryRepository>(entries);
        // The document is written directly, not through save(), so the repository meets the
        // entries in exactly the order given, as it would find them in an existing file.
        writeFile(path("history.json"), json::encodeDocument(entries));
        return std::make_unique<FileHistoryRepository>(path("history.json"));
    }

    std::unique_ptr<DictionaryRepository> dictionary(const QList<DictionaryEntry>& entries)
    {
        QFETCH_GLOBAL(bool, file);
        if (!file)
            return std::make_unique<InMemoryDictionaryRepository>(entries);
        writeFile(path("dictionary.json"), json::encodeDocument(entries));
        return std::make_unique<FileDictionaryRepository>(path("dictionary.json"));
    }

    std::unique_ptr<AIUsageRepository> usage(const QList<AIUsageRecord>& records)
    {
        QFETCH_GLOBAL(bool, file);
        if (!file)
            return std::make_unique<InMemoryAIUsageRepository>(records);
        writeFile(path("ai-usage.json"), json::encodeDocument(records));
        return std::make_unique<FileAIUsageRepository>(path("ai-usage.json"));
    }

    // Keeps the order of the entries, so comparing the result checks sorting as well as
    // membership.
    static QList<QUuid> ids(const QList<HistoryEntry>& entries)
    {
        QList<QUuid> result;
        for (const HistoryEntry& entry : entries)
            result.append(entry.id);
        return result;
    }

private slots:
    // Global data: Qt Test runs the test functions once per row here, combined with their own
    // rows. The five retention rows thus make ten runs.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("file") << true;
        QTest::newRow("memory") << false;
    }

    // Runs before each test function and data row; assigning the new folder deletes the previous
    // one with its files.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void historyIsNewestFirstThenByIdText()
    {
        // 2 and 3 share a time: the id text decides, whatever the stored order.
        auto repository = history({historyEntry(1, 100), historyEntry(3, 300), historyEntry(4, 50), historyEntry(2, 300)});
        // Times 300, 300, 100 and 50. Entry 3 is stored ahead of 2, so keeping the stored order
        // for equal times would fail here.
        const QList<QUuid> expected{uuid(2), uuid(3), uuid(1), uuid(4)};
        QCOMPARE(ids(awaitTask(repository->entries())), expected);
        // A default request has no search text or mode and must agree with entries() on the order.
        QCOMPARE(ids(awaitTask(repository->page(HistoryPageRequest())).entries()), expected);
    }

    void historySearchLooksAtFinalTextAndApplicationOnly()
    {
        HistoryEntry inFinal = historyEntry(1, 100, QStringLiteral("say hello there"));
        HistoryEntry inApplication = historyEntry(2, 200, QStringLiteral("other"), QStringLiteral("HeLLo Mail"));
        HistoryEntry inRaw = historyEntry(3, 300, QStringLiteral("other"));
        // Entries 3 and 4 are newer than 1 and 2, and carry the word just in the raw text and the
        // window title, so a search that looked there would add them to the result.
        inRaw.rawText = QStringLiteral("hello");
        HistoryEntry inTitle = historyEntry(4, 400, QStringLiteral("other"));
        inTitle.windowTitle = QStringLiteral("hello");
        HistoryEntry translation = historyEntry(5, 500, QStringLiteral("你好 hello"));
        translation.mode = CaptureMode::translation;
        auto repository = history({inFinal, inApplication, inRaw, inTitle, translation});

        // The upper-case query also shows that case is ignored, matching both "hello" and "HeLLo".
        // Matches come newest first: times 500, 200 and 100.
        const HistoryPage found = awaitTask(repository->page(HistoryPageRequest(0, 50, QStringLiteral("HELLO"))));
        QCOMPARE(ids(found.entries()), (QList<QUuid>{uuid(5), uuid(2), uuid(1)}));
        QCOMPARE(found.totalCount(), 3);

        // With an empty search text the mode alone selects.
        const HistoryPage translations = awaitTask(repository->page(HistoryPageRequest(0, 50, QString(), CaptureMode::translation)));
        QCOMPARE(ids(translations.entries()), QList<QUuid>{uuid(5)});
        // Entry 5 has the text but is a translation: both conditions must hold, so nothing is
        // found.
        const HistoryPage both = awaitTask(repository->page(HistoryPageRequest(0, 50, QStringLiteral("你好"), CaptureMode::dictation)));
        QCOMPARE(both.totalCount(), 0);
    }

    void historyPagesSliceTheMatches()
    {
        QList<HistoryEntry> entries;
        for (int i = 0; i < 120; ++i)
            entries.append(historyEntry(i, 1000 + i, QStringLiteral("match %1").arg(i)));
        // Does not match the query, which separates the two totals: 120 with the search, 121
        // without.
        entries.append(historyEntry(500, 10, QStringLiteral("unrelated")));
        auto repository = history(entries);

        // Offset 100 leaves 20 of the 120 matches and nothing after them; 50 + 50 = 100 leaves
        // more to come. At offset 120 and beyond the page is empty without an error, and the total
        // still counts all matches.
        const struct {
            int offset, limit, count, total;
            bool hasMore;
        } cases[] = {{100, 50, 20, 120, false}, {50, 50, 50, 120, true}, {120, 50, 0, 120, false}, {300, 10, 0, 120, false}};
        for (const auto& c : cases) {
            const HistoryPage page = awaitTask(repository->page(HistoryPageRequest(c.offset, c.limit, QStringLiteral("MATCH"))));
            QCOMPARE(page.entries().size(), c.count);
            QCOMPARE(page.totalCount(), c.total);
            QCOMPARE(page.hasMore(), c.hasMore);
        }
        // The defaults start at the newest entry and stop at 50. Entry 119 has the latest time,
        // 1000 + 119.
        const HistoryPage first = awaitTask(repository->page(HistoryPageRequest()));
        QCOMPARE(first.entries().size(), 50);
        QCOMPARE(first.totalCount(), 121);
        QCOMPARE(first.entries().first().id, uuid(119));
    }

    void historySaveReplacesByIdAndDeleteRemoves()
    {
        auto repository = history({historyEntry(1, 100), historyEntry(2, 200)});
        HistoryEntry changed = historyEntry(1, 300, QStringLiteral("changed"));
        // Same id as a stored entry, so the count stays at two instead of growing to three.
        awaitTask(repository->save(changed));
        QList<HistoryEntry> entries = awaitTask(repository->entries());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.first(), changed);  // moved by its new date

        awaitTask(repository->save(historyEntry(3, 50)));
        awaitTask(repository->deleteEntry(uuid(2)));
        awaitTask(repository->deleteEntry(uuid(99)));  // no such id: no error
        // Entry 1 now has time 300 and the newly saved entry 3 has 50, so the new one goes last:
        // order follows the date, not the time of saving.
        QCOMPARE(ids(awaitTask(repository->entries())), (QList<QUuid>{uuid(1), uuid(3)}));
        awaitTask(repository->deleteAll());
        QVERIFY(awaitTask(repository->entries()).isEmpty());
    }

    void historyRetentionKeepsTheBoundary_data()
    {
        QTest::addColumn<HistoryRetention>("retention");
        QTest::addColumn<qint64>("window");
        QTest::newRow("one day") << HistoryRetention::oneDay << qint64(86400);
        QTest::newRow("one week") << HistoryRetention::oneWeek << qint64(604800);
        QTest::newRow("one month") << HistoryRetention::oneMonth << qint64(2592000);
        // A window of -1 marks the settings under which applyRetention() removes nothing.
        QTest::newRow("forever") << HistoryRetention::forever << qint64(-1);
        // Entries already stored stay under this setting too; applying it does not clear the
        // history.
        QTest::newRow("never") << HistoryRetention::never << qint64(-1);
    }
    void historyRetentionKeepsTheBoundary()
    {
        QFETCH(HistoryRetention, retention);
        QFETCH(qint64, window);
        const qint64 now = 2'000'000'000;
        // Rows without a window use entries 400 days old, far beyond the longest window of 30
        // days, so keeping them cannot be put down to their age.
        const qint64 span = window < 0 ? 86400 * 400 : window;
        // Entry 1 is exactly as old as the window, entry 2 one second older and entry 3 a minute
        // in the future. For one day that is 86400 seconds, kept, and 86401, removed.
        auto repository = history({historyEntry(1, now - span), historyEntry(2, now - span - 1), historyEntry(3, now + 60)});
        awaitTask(repository->applyRetention(retention, at(now)));
        const QList<QUuid> expected = window < 0 ? QList<QUuid>{uuid(3), uuid(1), uuid(2)} : QList<QUuid>{uuid(3), uuid(1)};
        QCOMPARE(ids(awaitTask(repository->entries())), expected);
    }

    void dictionarySaveReplacesByIdAndDeleteRemoves()
    {
        auto repository = dictionary({dictionaryEntry(1, QStringLiteral("alpha")), dictionaryEntry(2, QStringLiteral("beta"))});
        DictionaryEntry changed = dictionaryEntry(1, QStringLiteral("alpha"));
        changed.replacement = QStringLiteral("ALPHA");
        awaitTask(repository->save(changed));
        awaitTask(repository->deleteEntry(uuid(2)));
        awaitTask(repository->deleteEntry(uuid(99)));
        const QList<DictionaryEntry> entries = awaitTask(repository->entries());
        // Two stored, one replaced under its id and one deleted leaves one; deleting the unknown
        // id 99 changes nothing.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().replacement, QStringLiteral("ALPHA"));
        QCOMPARE(awaitTask(repository->entries()), entries);  // a read must leave the entries as they are
    }

    void usageRecordsSinceAreSortedAndStable()
    {
        const QDateTime now = at(QDateTime::currentSecsSinceEpoch() - 3600);  // documents keep whole seconds
        // Stored out of order, with 2 and 4 at the same time and 3 ten seconds too early for the
        // first query.
        QList<AIUsageRecord> stored{usageRecord(1, now.addSecs(20)), usageRecord(2, now), usageRecord(3, now.addSecs(-10)),
                                    usageRecord(4, now)};
        auto repository = usage(stored);
        QList<QUuid> got;
        for (const AIUsageRecord& record : awaitTask(repository->records(now)))
            got.append(record.id);
        QCOMPARE(got, (QList<QUuid>{uuid(2), uuid(4), uuid(1)}));  // since is inclusive; equal dates keep order
        // Appended last but dated before the others in range, so it must come first. It sits
        // exactly on the new lower bound, while record 3, at -10, stays out.
        awaitTask(repository->append(usageRecord(5, now.addSecs(-5))));
        QCOMPARE(awaitTask(repository->records(now.addSecs(-5))).first().id, uuid(5));
        awaitTask(repository->deleteAll());
        // Asking from the epoch covers the dates used above, so an empty answer means the records
        // are gone, not filtered out.
        QVERIFY(awaitTask(repository->records(QDateTime::fromSecsSinceEpoch(0))).isEmpty());
    }

    void preferencesAndSuggestionsRoundTrip()
    {
        QFETCH_GLOBAL(bool, file);
        UserPreferences preferences;
        preferences.launchAtLogin = true;
        preferences.remoteProvider.apiKey = QStringLiteral("sk-round-trip");
        DictionarySuggestionState state;
        state.scannedEntryIDs.insert(uuid(7));
        state.ignoredKeys.insert(QStringLiteral("teh|the"));

        std::unique_ptr<PreferencesRepository> preferencesRepository;
        std::unique_ptr<DictionarySuggestionRepository> suggestions;
        if (file) {
            // The in-memory secret store takes the keyring's place, so this runs without a Secret
            // Service. The API key still has to come back from load() with the other settings.
            preferencesRepository = std::make_unique<FilePreferencesRepository>(path("preferences.json"),
                                                                                std::make_shared<InMemorySecretStore>());
            suggestions = std::make_unique<FileDictionarySuggestionRepository>(path("dictionary-suggestions.json"));
        } else {
            preferencesRepository = std::make_unique<InMemoryPreferencesRepository>();
            suggestions = std::make_unique<InMemoryDictionarySuggestionRepository>();
        }
        // Nothing has been saved yet, and for the file variant no document exists: loading must
        // give the defaults rather than fail.
        QCOMPARE(awaitTask(preferencesRepository->load()), UserPreferences());
        QCOMPARE(awaitTask(suggestions->load()), DictionarySuggestionState());
        awaitTask(preferencesRepository->save(preferences));
        awaitTask(suggestions->save(state));
        for (int read = 0; read < 2; ++read) {  // a read must leave the stored value as it is
            QCOMPARE(awaitTask(preferencesRepository->load()), preferences);
            QCOMPARE(awaitTask(suggestions->load()), state);
        }
    }
};

QTEST_GUILESS_MAIN(RepositoryContractsTest)
#include "tst_repository_contracts.moc"
