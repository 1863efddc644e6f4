// The history list's operations over gated twins: the page races, the failures and what each
// leaves, deletion and clearing with their recordings in a real data folder, reprocessing's
// guards, request and result, the deletion that overtakes a reprocessing, and the export over real
// files.
#include "app/session/AppSession.h"

#include "app/history/RecordingExportChooser.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/session/SessionFixture.h"

#include "core/model/SovriError.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

namespace {

// Runs the session's history operations against a repository and a model whose next answers,
// errors and delays are scripted beforehand. A test fills the stored list, usually loads the first
// page, queues a script, starts the operation, and compares the store, the session's list, its
// revision and its error text. Operations that return a task are awaited with settle; those that
// return nothing are followed with QTRY checks. Scripts must be queued before the call that is to
// use them, and a gate holds an answer back until the test opens it. Tests that need recordings on
// disk first rebuild the session with makeWithDataFolder, which discards the earlier twins and
// anything scripted on them.
HistoryEntry entry(QString text, CaptureMode mode = CaptureMode::dictation, std::optional<QString> recording = std::nullopt)
{
    return HistoryEntry{.id = QUuid::createUuid(),
                        .createdAt = QDateTime(QDate(2026, 1, 15), QTime(8, 0), QTimeZone::utc()),
                        .mode = mode,
                        .rawText = text,
                        .finalText = text,
                        .applicationName = QStringLiteral("Editor"),
                        .audioRelativePath = std::move(recording)};
}

// Numbered texts make order and overlap visible in a comparison. Each call creates new ids, so
// entries from two calls are different entries even where their texts match.
QList<HistoryEntry> entries(int count)
{
    QList<HistoryEntry> list;
    for (int i = 0; i < count; ++i)
        list.append(entry(QStringLiteral("entry %1").arg(i)));
    return list;
}

QStringList texts(const QList<HistoryEntry>& list)
{
    QStringList result;
    for (const HistoryEntry& e : list)
        result.append(e.finalText);
    return result;
}

// Answers with the path the test set, or none.
class ScriptedChooser final : public RecordingExportChooser {
public:
    // Must be set before an export starts, because choose answers at once; left empty, it answers
    // with no path.
    std::optional<QString> path;
    // Also shows whether the chooser was asked at all: the list stays empty if the session refuses
    // earlier.
    QStringList proposed;
    void choose(const QString& proposedName, Answer answer) override
    {
        proposed.append(proposedName);
        answer(path);
    }
};

// An error that is not one of the application's own, so the session has to put its own words in
// front of the what() text.
struct RuntimeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

class SessionHistoryTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;
    // Destroying the object deletes the folder on disk, which gives each test an empty one.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Optional because the paths can be built only once init has created the folder they lie in.
    std::optional<ApplicationPaths> m_paths;

    // Looks the twin up on each call, since makeWithDataFolder replaces it; a reference kept
    // across that call would dangle.
    LoggingHistoryRepository& history() { return *m_fixture.twins->history; }
    AppSession& session() { return *m_fixture.session; }

    // A session whose dependencies carry a real data folder (so a recording store).
    void makeWithDataFolder()
    {
        // The old session goes first, before the twins it was built on are replaced.
        m_fixture.reset();
        m_fixture.twins = std::make_unique<SessionTwins>();
        m_fixture.clock = std::make_shared<VirtualClock>();
        AppDependencies dependencies = m_fixture.twins->dependencies();
        // The same paths that audio() uses, so files a test writes are the ones the session finds.
        dependencies.applicationPaths = m_paths;
        m_fixture.session =
            std::make_unique<AppSession>(std::move(dependencies), false, AppSession::Environment(), m_fixture.clock);
    }
    QString audio(const QString& name) const { return QDir(m_paths->audioDirectory()).filePath(name); }
    // A failed check here returns from this helper only; the calling test goes on, though it is
    // already marked as failed.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // The marker keeps a file that cannot be opened distinct from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // On a fresh session this brings the list revision to 1, the base for the revision numbers the
    // tests expect. As in write, a failed check leaves only the helper.
    void loadFirstPage()
    {
        QVERIFY(settle(session().reloadHistory()).value);
        QVERIFY(session().hasLoadedHistoryPage());
    }
    // Reprocessing needs a chosen model. The "raw mode" row of reprocessGuards leaves this call
    // out and is refused.
    void useRemoteModel()
    {
        session().modifyPreferences([](UserPreferences& p) {
            p.remoteProvider.baseURL = QStringLiteral("https://api.example.com/v1");
            p.remoteProvider.modelIdentifier = QStringLiteral("model-x");
            p.remoteProvider.apiKey = QStringLiteral("k");
            p.setIntelligenceMode(IntelligenceMode::remote);
        });
    }

private slots:
    void init()
    {
        // This session is made without the paths below; makeWithDataFolder builds one that has
        // them.
        m_fixture.make();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_paths.emplace(m_folder->filePath(QStringLiteral("data")));
        // Creates the directories that write() relies on, as opening a file for writing does not
        // create its parent folder.
        m_paths->prepareDirectories();
    }
    void cleanup()
    {
        // The session is destroyed before its folder, so nothing of it is left using files that
        // are being deleted.
        m_fixture.reset();
        m_folder.reset();
    }

    // ---- Pages

    void theNewerOfTwoFirstPagesWins()
    {
        history().stored = entries(3);
        auto older = std::make_shared<Gate>();
        auto newer = std::make_shared<Gate>();
        // Scripts are taken in the order of the calls, so this stale page goes to search "a". The
        // next one, with no page of its own, lets search "b" be answered from the stored list.
        history().pageScript.push(HistoryPage({entry(QStringLiteral("stale"))}, 1, false), older);
        history().pageScript.push(std::nullopt, newer);
        // A QCoro task starts running when it is called, so both requests are under way before
        // either gate opens.
        QCoro::Task<> first = session().loadHistory(QStringLiteral("a"), std::nullopt);
        QCoro::Task<> second = session().loadHistory(QStringLiteral("b"), std::nullopt);
        QVERIFY(session().isLoadingHistoryPage());
        newer->open();
        // Loading ends with the newer answer although the older request is still held: the flag
        // follows the latest request, not the number outstanding.
        QTRY_VERIFY(!session().isLoadingHistoryPage());
        QCOMPARE(texts(session().historyEntries()), texts(history().stored));
        QCOMPARE(session().historyListRevision(), quint64(1));
        // The older answer arrives last. It must not replace the list, and the revision stays at 1
        // because nothing was put in the list.
        older->open();
        QVERIFY(settle(std::move(first)).value);
        QVERIFY(settle(std::move(second)).value);
        QCOMPARE(texts(session().historyEntries()), texts(history().stored));
        QCOMPARE(session().historyListRevision(), quint64(1));
        QCOMPARE(session().loadedHistorySearch(), std::optional(QStringLiteral("b")));
    }

    void aNextPageAfterAFirstPageStartedIsDropped()
    {
        history().stored = entries(120);
        loadFirstPage();
        auto gate = std::make_shared<Gate>();
        // These 50 entries have fresh ids, so none would be dropped as already listed. If the late
        // page were accepted, the list would grow from 50 to 100.
        history().pageScript.push(HistoryPage(entries(50), 120, true), gate);
        QCoro::Task<> next = session().loadNextHistoryPage();
        QVERIFY(session().isLoadingHistoryPage());
        // While it loads, a second next page does nothing.
        QVERIFY(settle(session().loadNextHistoryPage()).value);
        // The held request has already taken the scripted page, so the reload below is answered
        // from the store.
        QCOMPARE(history().pageScript.pending(), 0);
        // Starting a first page makes the held next page obsolete and also ends its loading state,
        // which the check before the gate opens shows.
        QVERIFY(settle(session().reloadHistory()).value);
        const QStringList firstPage = texts(session().historyEntries());
        QCOMPARE(firstPage.size(), 50);
        QVERIFY(!session().isLoadingHistoryPage());
        gate->open();
        QVERIFY(settle(std::move(next)).value);
        QCOMPARE(texts(session().historyEntries()), firstPage);
        // One for the first load and one for the reload; the dropped page adds nothing.
        QCOMPARE(session().historyListRevision(), quint64(2));
    }

    void aNextPageAppendsOnlyEntriesNotListed()
    {
        history().stored = entries(60);
        loadFirstPage();
        // The store gained two entries: the next offset now overlaps the last two listed.
        QList<HistoryEntry> page = history().stored.mid(48, 12);
        // The page holds entries 48 to 59 while 0 to 49 are listed. Entries 48 and 49 are
        // recognised as present and 50 to 59 appended, which gives 60 without duplicates.
        history().pageScript.push(HistoryPage(page, 62, false));
        QVERIFY(settle(session().loadNextHistoryPage()).value);
        QCOMPARE(texts(session().historyEntries()), texts(history().stored));
        QVERIFY(!session().historyHasMore());
        // Appending a page does not raise the revision; only a newly loaded first page does so in
        // these tests.
        QCOMPARE(session().historyListRevision(), quint64(1));
    }

    void failuresOfTheFirstAndTheNextPage()
    {
        history().stored = entries(60);
        loadFirstPage();
        // A failed next page costs nothing already shown: the 50 entries stay, and there is still
        // more to load, so the request can be repeated.
        history().pageScript.pushError(RuntimeFailure("disk gone"));
        QVERIFY(settle(session().loadNextHistoryPage()).value);
        QCOMPARE(session().currentError(), std::optional(QStringLiteral("本地数据处理失败：历史记录加载失败：disk gone")));
        QCOMPARE(session().historyEntries().size(), 50);
        QVERIFY(session().historyHasMore());
        QVERIFY(!session().isLoadingHistoryPage());

        // A failed first page is treated differently. The list is emptied and no page counts as
        // loaded, which is why the same search afterwards queries again instead of being answered
        // from the list.
        history().pageScript.pushError(RuntimeFailure("index broken"));
        QVERIFY(settle(session().reloadHistory()).value);
        QCOMPARE(session().currentError(),
                 std::optional(QStringLiteral("本地数据处理失败：历史索引读取失败，录音目录保持不变：index broken")));
        QVERIFY(session().historyEntries().isEmpty());
        QVERIFY(!session().hasLoadedHistoryPage());
        QVERIFY(!session().historyHasMore());
        // The failed reload emptied the list without raising the revision, so the revision alone
        // does not reveal that change.
        QCOMPARE(session().historyListRevision(), quint64(1));
        // Asking again for the same search reloads.
        QVERIFY(settle(session().loadHistory(QString(), std::nullopt)).value);
        QCOMPARE(session().historyEntries().size(), 50);
    }

    void aLoadedListAnswersTheSameTrimmedSearchAndMode_data()
    {
        QTest::addColumn<QString>("search");
        // The mode is given by its case name; an empty string stands for no filter.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("trailing space") << "ab " << "" << false;
        QTest::newRow("other text") << "abc" << "" << true;
        QTest::newRow("a mode") << "ab" << "dictation" << true;
    }
    void aLoadedListAnswersTheSameTrimmedSearchAndMode()
    {
        QFETCH(QString, search);
        QFETCH(QString, mode);
        QFETCH(bool, reloads);
        QVERIFY(settle(session().loadHistory(QStringLiteral("ab"), std::nullopt)).value);
        // Taken after the first load, so any further load shows as exactly one more.
        const quint64 revision = session().historyListRevision();
        const std::optional<CaptureMode> filter =
            mode.isEmpty() ? std::nullopt : json::caseNamed<CaptureMode>(mode);
        QVERIFY(settle(session().loadHistory(search, filter)).value);
        // The session keeps the search as typed, trailing space included, even when the trimmed
        // text matches and nothing is reloaded.
        QCOMPARE(session().historySearch(), search);
        QCOMPARE(session().historyListRevision(), revision + (reloads ? 1 : 0));
    }

    // ---- Deleting

    void deletingAnEntryRemovesItsRecordingFirst()
    {
        makeWithDataFolder();
        const QString name = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-000000000001.caf");
        write(audio(name), "caf");
        // The entry stores the bare file name, which is resolved against the audio directory.
        const HistoryEntry doomed = entry(QStringLiteral("doomed"), CaptureMode::dictation, name);
        history().stored = {doomed, entry(QStringLiteral("kept"))};
        loadFirstPage();
        // The task is a static function that is handed the session, unlike the member calls used
        // for loading.
        QVERIFY(settle(AppSession::deleteHistoryEntryTask(&session(), doomed)).value);
        QVERIFY(!QFile::exists(audio(name)));
        QCOMPARE(texts(history().stored), QStringList{QStringLiteral("kept")});
        QCOMPARE(texts(session().historyEntries()), QStringList{QStringLiteral("kept")});
        QVERIFY(!session().currentError());
    }

    void aRecordingThatCannotBeDeletedKeepsTheEntry()
    {
        makeWithDataFolder();
        // A folder in the recording's place: the store refuses to remove it.
        const QString name = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-000000000002.caf");
        QVERIFY(QDir().mkpath(audio(name)));
        const HistoryEntry kept = entry(QStringLiteral("kept"), CaptureMode::dictation, name);
        history().stored = {kept};
        loadFirstPage();
        QVERIFY(settle(AppSession::deleteHistoryEntryTask(&session(), kept)).value);
        // Checked before the next line dereferences the optional.
        QVERIFY(session().currentError());
        QVERIFY2(session().currentError()->startsWith(QStringLiteral("本地数据处理失败：无法删除录音 %1：").arg(name)),
                 qPrintable(*session().currentError()));
        QCOMPARE(history().stored.size(), 1);
        QCOMPARE(session().historyEntries().size(), 1);
        // The repository was never asked to delete, which proves that the recording is removed
        // before the entry. In the other order, a failure here would leave a file that no entry
        // refers to.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("history.deleteEntry")), 0);
    }

    void clearingStopsAtTheFirstRecordingThatCannotBeDeleted()
    {
        makeWithDataFolder();
        const QString gone = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-000000000003.caf");
        const QString stuck = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-000000000004.caf");
        const QString later = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-000000000005.caf");
        write(audio(gone), "a");
        QVERIFY(QDir().mkpath(audio(stuck)));
        write(audio(later), "c");
        // The order matters: the recordings are visited as listed, so one lies before the
        // obstacle, one after it, and an entry without a recording sits in between.
        history().stored = {entry(QStringLiteral("1"), CaptureMode::dictation, gone), entry(QStringLiteral("none")),
                            entry(QStringLiteral("2"), CaptureMode::dictation, stuck),
                            entry(QStringLiteral("3"), CaptureMode::dictation, later)};
        loadFirstPage();
        QVERIFY(settle(AppSession::deleteAllHistoryTask(&session())).value);
        QVERIFY(session().currentError()->startsWith(QStringLiteral("本地数据处理失败：无法删除录音 %1：").arg(stuck)));
        // What was deleted before the obstacle stays deleted, what comes after it is untouched,
        // and all four entries remain, including the one whose recording is now gone.
        QVERIFY(!QFile::exists(audio(gone)));
        QVERIFY(QFile::exists(audio(later)));
        QCOMPARE(history().stored.size(), 4);
        QCOMPARE(session().historyEntries().size(), 4);

        // Without the obstacle everything goes, and the list empties.
        QVERIFY(QDir(audio(stuck)).removeRecursively());
        // Cleared so that the check below speaks for the second run. That run also meets the entry
        // whose file the first run removed, so a missing recording must not count as a failure.
        session().setCurrentError(std::nullopt);
        QVERIFY(settle(AppSession::deleteAllHistoryTask(&session())).value);
        QVERIFY(!session().currentError());
        QVERIFY(history().stored.isEmpty());
        QVERIFY(session().historyEntries().isEmpty());
        QVERIFY(!QFile::exists(audio(later)));
    }

    void deletionFailuresAreReportedAndTheListReloaded_data()
    {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("one entry") << false;
        QTest::newRow("clear all") << true;
    }
    void deletionFailuresAreReportedAndTheListReloaded()
    {
        QFETCH(bool, clearAll);
        history().stored = entries(2);
        loadFirstPage();
        // The entries have no recordings, so the failure comes from the repository itself.
        if (clearAll)
            history().deleteAllScript.pushError(SovriError::localData(QStringLiteral("只读")));
        else
            history().deleteScript.pushError(SovriError::localData(QStringLiteral("只读")));
        const quint64 revision = session().historyListRevision();
        // A copy, so the entry passed to the task does not depend on the list it is being deleted
        // from.
        const HistoryEntry first = history().stored.first();
        QVERIFY(settle(clearAll ? AppSession::deleteAllHistoryTask(&session())
                                : AppSession::deleteHistoryEntryTask(&session(), first))
                    .value);
        QCOMPARE(session().currentError(), std::optional(QStringLiteral("本地数据处理失败：只读")));
        // One more than before, which shows that a first page was loaded again after the failure;
        // both entries are back in it.
        QCOMPARE(session().historyListRevision(), revision + 1);
        QCOMPARE(session().historyEntries().size(), 2);
    }

    // ---- Reprocessing

    void reprocessGuards_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("intelligence");
        QTest::addColumn<QString>("error");
        // White space alone counts as no text. This row and the next choose the remote model, so
        // the refusal cannot come from a missing one.
        QTest::newRow("blank raw text") << " \n " << "dictation" << "remote" << "这条记录没有可重试的转写文本";
        QTest::newRow("ask entry") << "x" << "ask" << "remote" << "历史指令仅供查看";
        QTest::newRow("raw mode") << "x" << "dictation" << "raw" << "请先在“智能处理”中选择本地 AI 或 API 模型";
    }
    void reprocessGuards()
    {
        QFETCH(QString, raw);
        QFETCH(QString, mode);
        QFETCH(QString, intelligence);
        QFETCH(QString, error);
        if (intelligence == QLatin1String("remote"))
            useRemoteModel();
        HistoryEntry e = entry(raw, *json::caseNamed<CaptureMode>(mode));
        // The refusal is immediate: the error is compared right after the call, without waiting.
        session().reprocessHistoryEntry(e);
        QCOMPARE(session().currentError(), std::optional(error));
        // Gives work that was wrongly started time to reach the log; without the wait, a count of
        // 0 would prove little.
        QTest::qWait(10);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.process")), 0);
    }

    void reprocessingSendsTheStoredTranscriptAndChangesThreeFields_data()
    {
        QTest::addColumn<QString>("mode");
        // The enum travels as an int, so it needs no metatype of its own, and is converted back
        // when the result is built.
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("enhanced");
        QTest::newRow("translation, remote result") << "translation" << int(IntelligenceResultSource::remote) << true;
        QTest::newRow("dictation, raw result") << "dictation" << int(IntelligenceResultSource::raw) << false;
    }
    void reprocessingSendsTheStoredTranscriptAndChangesThreeFields()
    {
        QFETCH(QString, mode);
        QFETCH(int, source);
        QFETCH(bool, enhanced);
        useRemoteModel();
        // Stored with spaces on both sides; the request must carry it trimmed.
        session().modifyPreferences([](UserPreferences& p) { p.defaultToneInstruction = QStringLiteral("  简洁  "); });
        // Unlike the tone instruction, the transcript has to reach the model exactly as stored,
        // surrounding spaces and line break included.
        HistoryEntry stored = entry(QStringLiteral("  原始 文本 \n"), *json::caseNamed<CaptureMode>(mode));
        // The three fields that should change start from other values than they are to end with,
        // so an update that leaves one out fails the comparison. The remaining fields are filled
        // to show that they survive.
        stored.status = HistoryStatus::failed;
        stored.finalText = QStringLiteral("旧");
        // The opposite of the expected flag, for both rows: a remote result must set it and a raw
        // result must clear it.
        stored.wasEnhanced = !enhanced;
        stored.targetLanguage = QStringLiteral("en_US");
        stored.bundleIdentifier = QStringLiteral("org.example.Editor");
        stored.processedText = QStringLiteral("p");
        stored.modelIdentifier = QStringLiteral("m");
        history().stored = {stored};
        loadFirstPage();
        IntelligenceResult result;
        result.text = QStringLiteral("新文本");
        result.source = IntelligenceResultSource(source);
        m_fixture.twins->intelligence->processScript.push(result);
        session().reprocessHistoryEntry(stored);
        // The list is updated some time after the call returns, and value(0) tolerates an empty
        // list while waiting.
        QTRY_COMPARE(session().historyEntries().value(0).finalText, QStringLiteral("新文本"));
        const IntelligenceRequest& request = m_fixture.twins->intelligence->processRequests.constFirst();
        QCOMPARE(request.task, mode == QLatin1String("translation") ? IntelligenceTask::translate : IntelligenceTask::polish);
        QCOMPARE(request.transcript, stored.rawText);
        QCOMPARE(request.targetLanguage, stored.targetLanguage);
        QCOMPARE(request.toneInstruction, std::optional(QStringLiteral("简洁")));
        QCOMPARE(request.mode, IntelligenceMode::remote);
        QCOMPARE(request.context.applicationName, stored.applicationName);
        // A stored entry supplies its application name as context but no selected text.
        QVERIFY(!request.context.selectedText);
        HistoryEntry expected = stored;
        expected.finalText = QStringLiteral("新文本");
        expected.status = HistoryStatus::completed;
        expected.wasEnhanced = enhanced;
        // Compares the whole entry, so a change to any field its equality covers, beyond final
        // text, status and the enhanced flag, fails the test.
        QVERIFY(history().stored.constFirst() == expected);
    }

    void aReprocessingOvertakenByADeletionSavesNothing_data()
    {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("deleted alone") << false;
        QTest::newRow("history cleared") << true;
    }
    void aReprocessingOvertakenByADeletionSavesNothing()
    {
        QFETCH(bool, clearAll);
        useRemoteModel();
        const HistoryEntry stored = entry(QStringLiteral("文本"));
        history().stored = {stored};
        loadFirstPage();
        auto gate = std::make_shared<Gate>();
        IntelligenceResult result;
        result.text = QStringLiteral("新");
        m_fixture.twins->intelligence->processScript.push(result, gate);
        session().reprocessHistoryEntry(stored);
        // Makes sure the model call is under way before the deletion starts; otherwise the test
        // could pass without the two overlapping.
        QTRY_COMPARE(gate->arrivals(), 1);
        QVERIFY(settle(clearAll ? AppSession::deleteAllHistoryTask(&session())
                                : AppSession::deleteHistoryEntryTask(&session(), stored))
                    .value);
        QVERIFY(history().stored.isEmpty());
        gate->open();
        // Nothing visible should happen, so there is no condition to wait for. The pause lets the
        // released answer run its course before the checks.
        QTest::qWait(20);
        QVERIFY(history().stored.isEmpty());
        // The log is checked as well as the store, since an entry saved again after the deletion
        // would bring it back.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("history.save")), 0);
        QVERIFY(session().historyEntries().isEmpty());
    }

    void aFailedDeletionDropsNoReprocessing_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("startedBefore");
        // Three places of failure, each with the reprocessing started before or after the
        // deletion, give six rows.
        for (const bool before : {false, true}) {
            const char* when = before ? "under way" : "later";
            QTest::addRow("deletion, %s", when) << "deleteEntry" << before;
            QTest::addRow("clear at its first read, %s", when) << "entries" << before;
            QTest::addRow("clear at its last step, %s", when) << "deleteAll" << before;
        }
    }
    void aFailedDeletionDropsNoReprocessing()
    {
        QFETCH(QString, failing);
        QFETCH(bool, startedBefore);
        useRemoteModel();
        const HistoryEntry stored = entry(QStringLiteral("文本"));
        history().stored = {stored};
        loadFirstPage();
        const SovriError readOnly = SovriError::localData(QStringLiteral("只读"));
        // A clear can fail early, when it reads the entries, or late, when it deletes them all; in
        // both cases the reprocessing must go on as if it had not been tried.
        if (failing == QLatin1String("deleteEntry"))
            history().deleteScript.pushError(readOnly);
        else if (failing == QLatin1String("entries"))
            history().entriesScript.pushError(readOnly);
        else
            history().deleteAllScript.pushError(readOnly);
        auto gate = std::make_shared<Gate>();
        IntelligenceResult result;
        result.text = QStringLiteral("新");
        m_fixture.twins->intelligence->processScript.push(result, gate);
        // In these rows the model call is held at the gate while the deletion fails. In the others
        // it starts only afterwards, which shows that a failed deletion leaves no lasting block.
        if (startedBefore) {
            session().reprocessHistoryEntry(stored);
            QTRY_COMPARE(gate->arrivals(), 1);
        }
        QVERIFY(settle(failing == QLatin1String("deleteEntry") ? AppSession::deleteHistoryEntryTask(&session(), stored)
                                                                : AppSession::deleteAllHistoryTask(&session()))
                    .value);
        QCOMPARE(session().currentError(), std::optional(QStringLiteral("本地数据处理失败：只读")));
        QCOMPARE(history().stored.size(), 1);
        // Removes the deletion's error, so the last check tells whether the reprocessing itself
        // ended without one.
        session().setCurrentError(std::nullopt);
        if (!startedBefore)
            session().reprocessHistoryEntry(stored);
        gate->open();
        // Both are awaited: the store has to receive the new text, and the list has to show it.
        QTRY_COMPARE(history().stored.constFirst().finalText, QStringLiteral("新"));
        QTRY_COMPARE(session().historyEntries().value(0).finalText, QStringLiteral("新"));
        QVERIFY(!session().currentError());
    }

    void localWithoutApprovalAsksWithNoCaptureWaiting()
    {
        session().modifyPreferences([](UserPreferences& p) {
            // Both settings matter: the local mode is chosen, but its download has not been
            // approved, so the session asks instead of processing.
            p.hasApprovedModelDownload = false;
            p.setIntelligenceMode(IntelligenceMode::local);
        });
        session().reprocessHistoryEntry(entry(QStringLiteral("文本")));
        QVERIFY(session().isModelDownloadConsentPresented());
        // No capture mode is remembered, since the question came from a history entry and no
        // dictation is waiting for the answer.
        QVERIFY(!session().pendingModelCaptureMode());
        // "使用基础听写" then closes the question and starts no dictation.
        session().continueWithoutLocalModel();
        QVERIFY(!session().isModelDownloadConsentPresented());
        QCOMPARE(session().phase(), CapturePhase::idle);
        QVERIFY(!session().isStartingCapture());
    }

    void aFailedModelCallKeepsTheStoredEntry()
    {
        useRemoteModel();
        const HistoryEntry stored = entry(QStringLiteral("文本"));
        history().stored = {stored};
        m_fixture.twins->intelligence->processScript.pushError(RuntimeFailure("timeout"));
        session().reprocessHistoryEntry(stored);
        // The failure appears later, through the error text, because the call itself returns
        // nothing.
        QTRY_COMPARE(session().currentError(), std::optional(QStringLiteral("智能处理失败：timeout")));
        QVERIFY(history().stored.constFirst() == stored);
    }

    // ---- Export

    void exportReplacesAndKeepsWhatItMust()
    {
        makeWithDataFolder();
        const QString name = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-000000000006.caf");
        write(audio(name), "first recording");
        const HistoryEntry e = entry(QStringLiteral("x"), CaptureMode::dictation, name);
        auto chooser = std::make_shared<ScriptedChooser>();
        session().setRecordingExportChooser(chooser);
        // The signal marks the end of an export, failed or not, and its first argument tells
        // which.
        QSignalSpy finished(&session(), &AppSession::recordingExportFinished);
        const QString destination = m_folder->filePath(QStringLiteral("out.caf"));
        chooser->path = destination;

        // Twice to one destination: the second replaces the first.
        session().exportRecording(e);
        // Waiting here keeps the first copy from reading the recording while the next line
        // overwrites it.
        QTRY_COMPARE(finished.size(), 1);
        write(audio(name), "second recording");
        session().exportRecording(e);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(read(destination), QByteArray("second recording"));
        QVERIFY(!session().currentError());
        // The first eight hex digits of the entry's id in upper case: an id beginning 1a2b3c4d
        // gives Sovri-1A2B3C4D.caf.
        QCOMPARE(chooser->proposed.constFirst(),
                 QStringLiteral("Sovri-%1.caf").arg(e.id.toString(QUuid::WithoutBraces).left(8).toUpper()));

        // A copy that fails keeps the old file.
        write(audio(name), QByteArray(64 * 1024, 'x'));
        {
            // The recording of 65536 bytes is written before the limit of 4096 applies, so only
            // the export runs into it. The wait must stay inside the block, or the limit could be
            // lifted before the copy is done.
            FileSizeLimit limit(4096);
            QVERIFY(limit.isSet());
            session().exportRecording(e);
            QTRY_COMPARE(finished.size(), 3);
        }
        QCOMPARE(finished.last().constFirst().toBool(), false);
        QVERIFY(session().currentError()->startsWith(QStringLiteral("音频导出失败：")));
        // The earlier export is still complete, so a copy that breaks off must not have written
        // into the destination itself.
        QCOMPARE(read(destination), QByteArray("second recording"));

        // The recording itself as destination survives.
        session().setCurrentError(std::nullopt);
        // Source and destination are now the same file. An export that cleared the destination
        // before copying would destroy the recording; here it has to report success and leave all
        // 65536 bytes.
        chooser->path = audio(name);
        session().exportRecording(e);
        QTRY_COMPARE(finished.size(), 4);
        QCOMPARE(finished.last().constFirst().toBool(), true);
        QCOMPARE(read(audio(name)), QByteArray(64 * 1024, 'x'));
        QVERIFY(!session().currentError());
    }

    void exportWithoutARecordingFileSaysSo_data()
    {
        QTest::addColumn<bool>("hasPath");
        QTest::newRow("vanished file") << true;
        QTest::newRow("no path") << false;
    }
    void exportWithoutARecordingFileSaysSo()
    {
        QFETCH(bool, hasPath);
        makeWithDataFolder();
        auto chooser = std::make_shared<ScriptedChooser>();
        session().setRecordingExportChooser(chooser);
        // No file named gone.caf is written, so this row has a path that leads nowhere, while the
        // other has no path at all; both end in the same message.
        session().exportRecording(entry(QStringLiteral("x"), CaptureMode::dictation,
                                        hasPath ? std::optional(QStringLiteral("gone.caf")) : std::nullopt));
        QCOMPARE(session().currentError(), std::optional(QStringLiteral("这条记录没有可下载的音频")));
        // The check comes before the chooser, so the user is not asked for a destination that
        // could not be filled.
        QVERIFY(chooser->proposed.isEmpty());
    }
};

// Creates a core application without a GUI, which is enough for the event loop that the tasks and
// QTRY checks depend on.
QTEST_GUILESS_MAIN(SessionHistoryTest)
#include "tst_sessionhistory.moc"
