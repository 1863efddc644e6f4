// The session's reloads, the history retention and the recordings folder: retention and the
// recordings over real files in a temporary data folder, the reload races over gated twins.
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/session/SessionTwins.h"

#include "core/model/SovriError.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "core/storage/repositories/FileHistoryRepository.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace sovri;

// Lets the rows of recordingNamesStayInsideTheAudioFolder_data carry an optional name, so that an
// absent name and an empty one are separate cases.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The fixed present of these tests: the virtual clock starts at it and the retention calls receive
// it. In UTC a day always has 86400 seconds, so addDays(-1) and addSecs(-86400) give the same
// instant.
const QDateTime referenceTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

// Puts the text into both the raw and the final text; ids() reads the final one back. Each call
// draws a new UUID, so two entries with equal arguments are still different entries.
HistoryEntry entry(QDateTime createdAt, std::optional<QString> recording = std::nullopt, QString text = QString())
{
    return HistoryEntry{.id = QUuid::createUuid(),
                        .createdAt = std::move(createdAt),
                        .rawText = text,
                        .finalText = text,
                        .applicationName = QStringLiteral("Editor"),
                        .audioRelativePath = std::move(recording)};
}

// The parent folder must exist already, because opening for writing creates the file but no
// folders. An existing file is truncated. The file is closed on return, so age() can date it back
// afterwards without a late flush changing its time again.
void writeFile(const QString& path, const QByteArray& bytes = "caf")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A name of the form the program gives its recordings, the n-th of a test.
QString recording(int n)
{
    // Pads n with zeros to twelve digits, the length of the last group of a UUID: recording(2)
    // ends in "-000000000002.caf".
    return QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-%1.caf").arg(n, 12, 10, QLatin1Char('0'));
}

// Dates the file back, as if written before the clean-up began.
void age(const QString& path)
{
    // Sets access and modification time to one hour ago by the real clock, not by the virtual one,
    // because the system stamps new files with real time.
    const utimbuf times{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Returns the final texts, not the UUIDs: those are random, while the texts can be written out in
// an expectation. The order of the entries is kept, so a comparison checks the sorting too.
QStringList ids(const QList<HistoryEntry>& entries)
{
    QStringList result;
    for (const HistoryEntry& e : entries)
        result.append(e.finalText);
    return result;
}

}  // namespace

// Runs the reload, retention and clean-up tasks of a session against temporary files and scripted
// twins. A test first prepares files, stored entries and scripted answers, then calls
// makeSession() and lets settle() run the task to its end. The results are read from the session,
// from the disk and from the twins' call log. Where the order of answers matters, a gate holds a
// scripted answer back until the test opens it.
class SessionReloadsTest : public QObject {
    Q_OBJECT

private:
    // Holds the files of one test; the paths below point into it, so it must stay until the
    // session is gone.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Filled anew by init(), as the root differs with each temporary folder.
    std::optional<ApplicationPaths> m_paths;
    // Scripted before the session runs and read afterwards, so it has to outlive the calls under
    // test.
    std::unique_ptr<SessionTwins> m_twins;
    // Shared with the session. No test here moves it, so the session's present stays at
    // referenceTime.
    std::shared_ptr<VirtualClock> m_clock;
    // One session at a time: a second makeSession() replaces the first, and references from the
    // earlier call then dangle.
    std::unique_ptr<AppSession> m_session;

    // A session over the twins; with `dataFolder`, over a prepared data folder too.
    AppSession& makeSession(bool dataFolder, std::shared_ptr<HistoryRepository> history = {})
    {
        AppDependencies dependencies = m_twins->dependencies();
        if (dataFolder)
            dependencies.applicationPaths = m_paths;
        // An empty pointer leaves the twin's repository in place; a real one takes its place, and
        // the test keeps its own share to read the entries afterwards.
        if (history)
            dependencies.history = std::move(history);
        // The new session is built before the assignment destroys the old one, so for a moment
        // both exist over the same twins.
        m_session = std::make_unique<AppSession>(std::move(dependencies), false, AppSession::Environment(), m_clock);
        return *m_session;
    }
    // Joins the name to the folder without checking it, so "stuck.caf/inside" works as well as a
    // plain file name.
    QString audio(const QString& name) const { return QDir(m_paths->audioDirectory()).filePath(name); }
    // Answers for folders as well as files; the tests that put a folder in a recording's place
    // rely on this.
    bool exists(const QString& name) const { return PosixFileSystem::shared().exists(audio(name)); }

private slots:
    // Runs before each test and each row of its table, so no file, stored entry or logged call
    // passes from one row to the next.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_paths.emplace(m_folder->filePath(QStringLiteral("app.sovri.mac")));
        // Creates the folders that writeFile() expects to find.
        m_paths->prepareDirectories();
        m_twins = std::make_unique<SessionTwins>();
        m_clock = std::make_shared<VirtualClock>(referenceTime);
    }
    void cleanup()
    {
        // The session goes first, while the twins and the files it works with still exist.
        // Destroying the temporary folder last removes its contents from the disk.
        m_session.reset();
        m_twins.reset();
        m_folder.reset();
    }

    // ---- Retention, over the real history file and recordings

    void oneDayKeepsTheBoundaryAndPurgesWithTheRecording()
    {
        auto history = std::make_shared<FileHistoryRepository>(m_paths->historyFile());
        // With a limit of one day the cut-off is 2026-03-09 12:00:00. This entry lies exactly on
        // it and stays; the next one, at 11:59:59, goes. One second thus separates the two sides
        // of the comparison.
        const HistoryEntry boundary = entry(referenceTime.addSecs(-86400), QStringLiteral("kept.caf"), QStringLiteral("boundary"));
        const HistoryEntry expired = entry(referenceTime.addSecs(-86401), QStringLiteral("old.caf"), QStringLiteral("expired"));
        // A time ahead of the present, as after a clock change, does not count as expired.
        const HistoryEntry future = entry(referenceTime.addSecs(60), std::nullopt, QStringLiteral("future"));
        // Expired without a recording: having nothing to delete on disk must not keep the entry in
        // the index.
        const HistoryEntry bare = entry(referenceTime.addDays(-3), std::nullopt, QStringLiteral("no recording"));
        for (const HistoryEntry& e : {boundary, expired, future, bare})
            awaitTask(history->save(e));
        writeFile(audio(QStringLiteral("kept.caf")));
        writeFile(audio(QStringLiteral("old.caf")));
        AppSession& session = makeSession(true, history);

        QVERIFY(settle(session.applyHistoryRetention(HistoryRetention::oneDay, referenceTime)).value);

        // Read through the repository the session used, so this is what the purge left. The
        // entries were saved in another order; they come back newest first.
        QCOMPARE(ids(awaitTask(history->entries())), (QStringList{QStringLiteral("future"), QStringLiteral("boundary")}));
        QVERIFY(exists(QStringLiteral("kept.caf")));
        QVERIFY(!exists(QStringLiteral("old.caf")));
    }

    // Tests run as root, so a folder that is not empty stands in the recording's place.
    void failedRecordingDeletionKeepsEveryEntry()
    {
        auto history = std::make_shared<FileHistoryRepository>(m_paths->historyFile());
        // The limit of one week puts the entries of nine and eight days past it and leaves the one
        // of ten seconds. Both expired entries have a recording, so it can be seen where the
        // deletion stops.
        const QList<HistoryEntry> stored{entry(referenceTime.addDays(-9), QStringLiteral("first.caf"), QStringLiteral("a")),
                                         entry(referenceTime.addDays(-8), QStringLiteral("stuck.caf"), QStringLiteral("b")),
                                         entry(referenceTime.addSecs(-10), QStringLiteral("new.caf"), QStringLiteral("c"))};
        for (const HistoryEntry& e : stored)
            awaitTask(history->save(e));
        writeFile(audio(QStringLiteral("first.caf")));
        // Makes stuck.caf itself a folder with a folder inside, so deleting it as a file fails
        // even for root.
        QVERIFY(QDir().mkpath(audio(QStringLiteral("stuck.caf/inside"))));
        writeFile(audio(QStringLiteral("new.caf")));
        AppSession& session = makeSession(true, history);

        // The outcome is kept whole, since here the error that ended the task is the expected
        // result.
        const auto outcome = settle(session.applyHistoryRetention(HistoryRetention::oneWeek, referenceTime));

        const std::optional<SovriError> error = outcome.errorAs<SovriError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), SovriError::Kind::localData);
        // Compares only the beginning, up to the file name and colon, because what follows
        // describes the failure of the deletion and is not fixed by this test.
        QVERIFY2(error->errorDescription().startsWith(QStringLiteral("本地数据处理失败：无法删除录音 stuck.caf：")),
                 qPrintable(error->errorDescription()));
        // Even the expired entries stay. Had the index been purged despite the failure, stuck.caf
        // would remain on disk with no entry naming it.
        QCOMPARE(awaitTask(history->entries()).size(), 3);
        QVERIFY(exists(QStringLiteral("stuck.caf/inside")));
        QVERIFY(exists(QStringLiteral("new.caf")));
        // Newest first: the deletion stopped at the first expired recording, before the older one.
        QVERIFY(exists(QStringLiteral("first.caf")));
    }

    void retentionCallsTheRepositoryOnlyForExpiredEntries_data()
    {
        QTest::addColumn<HistoryRetention>("retention");
        QTest::addColumn<int>("ageInDays");
        QTest::addColumn<bool>("dataFolder");
        // The last two columns are expected call counts: how often the index is read and how often
        // the repository is told to purge.
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("purges");
        // For this setting and the next the repository is not even read, however old the entry is.
        QTest::newRow("forever") << HistoryRetention::forever << 4000 << true << 0 << 0;
        QTest::newRow("never") << HistoryRetention::never << 4000 << true << 0 << 0;
        // An age of zero days separates reading from purging: the index is read once, nothing is
        // found expired, and no purge call follows.
        QTest::newRow("one day, nothing expired") << HistoryRetention::oneDay << 0 << true << 1 << 0;
        QTest::newRow("one month, expired") << HistoryRetention::oneMonth << 31 << true << 1 << 1;
        // The fixture and fallback sets have no recordings folder; the entries still go.
        QTest::newRow("without data folder") << HistoryRetention::oneDay << 2 << false << 1 << 1;
    }
    void retentionCallsTheRepositoryOnlyForExpiredEntries()
    {
        QFETCH(HistoryRetention, retention);
        QFETCH(int, ageInDays);
        QFETCH(bool, dataFolder);
        QFETCH(int, reads);
        QFETCH(int, purges);
        m_twins->history->stored = {entry(referenceTime.addDays(-ageInDays), QStringLiteral("r.caf"))};
        // Written in each row, also in the one whose session has no data folder, so that the last
        // check can show the file was left alone there.
        writeFile(audio(QStringLiteral("r.caf")));
        AppSession& session = makeSession(dataFolder);

        QVERIFY(settle(session.applyHistoryRetention(retention, referenceTime)).value);

        QCOMPARE(m_twins->log->count(QStringLiteral("history.entries()")), reads);
        QCOMPARE(m_twins->log->count(QStringLiteral("history.applyRetention")), purges);
        // The recording goes only if the session knows the folder and a purge took place. For
        // "without data folder" purges is 1 but dataFolder is false, so the file must still exist
        // although its entry went.
        QCOMPARE(exists(QStringLiteral("r.caf")), !(dataFolder && purges));
    }

    // ---- Orphan recordings

    void orphanCleanupRemovesOnlyOldUnreferencedRecordings()
    {
        // An entry names kept and none names orphan; young is written later, during the clean-up,
        // and folder becomes a directory under a recording's name. Of them, orphan alone may
        // disappear.
        const QString kept = recording(1), orphan = recording(2), young = recording(3), folder = recording(4);
        // Not names this program gives its recordings: another program's files, whatever they hold.
        const QString foreign = QStringLiteral("notes.caf"), loud = recording(5).toUpper(),
                      hidden = QLatin1Char('.') + recording(6), text = QStringLiteral("notes.txt");
        m_twins->history->stored = {entry(referenceTime, kept)};
        // These six are dated back, so their age cannot be what spares them. For kept it must be
        // the entry, for the others the form of the name.
        for (const QString& name : {kept, orphan, foreign, loud, hidden, text}) {
            writeFile(audio(name));
            age(audio(name));
        }
        QVERIFY(QDir().mkpath(audio(folder)));
        const auto gate = std::make_shared<Gate>();
        // Scripts no list of its own, so the stored entries are the answer, but holds that answer
        // until the gate opens. This gives the test a moment inside the clean-up.
        m_twins->history->entriesScript.push(std::nullopt, gate);
        AppSession& session = makeSession(true);

        // A QCoro task starts at once, so on return the clean-up is already waiting for the index.
        QCoro::Task<> cleanup = session.cleanUpOrphanRecordings();
        // Written while the index is read: a capture's recording that no entry names yet.
        writeFile(audio(young));
        gate->open();
        // The task can only be moved, and settle() takes it over to run it to the end.
        QVERIFY(settle(std::move(cleanup)).value);

        QVERIFY(!session.currentError());
        QVERIFY(!exists(orphan));
        for (const QString& name : {kept, young, foreign, loud, hidden, text, folder})
            QVERIFY2(exists(name), qPrintable(name));
    }

    void orphanCleanupWaitsForNoCapture()
    {
        // Old and named by no entry, so without the capture this recording would be removed.
        writeFile(audio(recording(1)));
        age(audio(recording(1)));
        const auto gate = std::make_shared<Gate>();
        m_twins->history->entriesScript.push(std::nullopt, gate);
        AppSession& session = makeSession(true);

        QCoro::Task<> cleanup = session.cleanUpOrphanRecordings();
        // Comes after the clean-up began, so a check made only at its start would miss it. The
        // state has to be looked at again once the index has been read.
        session.setStartingCapture(true);  // the tray started a capture while the index was read
        gate->open();
        QVERIFY(settle(std::move(cleanup)).value);

        QVERIFY(exists(recording(1)));
    }

    void orphanCleanupKeepsEverythingWhenTheIndexIsUnreadable()
    {
        writeFile(audio(recording(1)));
        age(audio(recording(1)));
        // An unreadable index says nothing about which recordings are in use. Taking it for an
        // empty one would make each old recording look like an orphan.
        const FileSystemError failure(EIO, m_paths->historyFile());
        m_twins->history->entriesScript.pushError(failure);
        AppSession& session = makeSession(true);

        // The task itself ends without an error; the failure reaches the user through
        // currentError().
        QVERIFY(settle(session.cleanUpOrphanRecordings()).value);

        QCOMPARE(session.currentError(),
                 QStringLiteral("本地数据处理失败：历史索引读取失败，录音目录保持不变：") + failure.description());
        QVERIFY(exists(recording(1)));
    }

    void orphanCleanupWithoutDataFolderDoesNothing()
    {
        AppSession& session = makeSession(false);
        QVERIFY(settle(session.cleanUpOrphanRecordings()).value);
        // Without a recordings folder the index is not read either: the log stays empty.
        QCOMPARE(m_twins->log->calls(), QStringList());
    }

    // ---- Recording names

    void recordingNamesStayInsideTheAudioFolder_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        // True for a plain file name, the one form that may lead to a recording.
        QTest::addColumn<bool>("bare");
        QTest::newRow("recording") << std::optional<QString>(QStringLiteral("a.caf")) << true;
        QTest::newRow("parent") << std::optional<QString>(QStringLiteral("..")) << false;
        QTest::newRow("self") << std::optional<QString>(QStringLiteral(".")) << false;
        // An empty name that is present, unlike the last row, which has no name at all. Joined to
        // the folder, it would point at the folder itself.
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("folder part") << std::optional<QString>(QStringLiteral("sub/a.caf")) << false;
        // Aims at a file one level above the recordings; the history file written by the test must
        // survive it.
        QTest::newRow("climbing") << std::optional<QString>(QStringLiteral("../history.json")) << false;
        QTest::newRow("absolute") << std::optional<QString>(QStringLiteral("/tmp/a.caf")) << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }
    void recordingNamesStayInsideTheAudioFolder()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(bool, bare);
        // This file and the index below are what a badly resolved name could reach, so they must
        // exist before the deletion is tried.
        writeFile(audio(QStringLiteral("a.caf")));
        writeFile(m_paths->historyFile(), "[]");
        AppSession& session = makeSession(true);

        const std::optional<QString> url = session.recordingURL(name);
        QCOMPARE(url.has_value(), bare);
        // An accepted name resolves to the full path inside the audio folder.
        if (bare)
            QCOMPARE(*url, audio(*name));
        // Without a data folder even a good name gives no path. This call also replaces the
        // session above, whose reference must not be used from here on.
        QVERIFY(!makeSession(false).recordingURL(name));

        AppSession& withFolder = makeSession(true);
        // Deleting under a refused name ends without an error and removes nothing.
        QVERIFY(settle(withFolder.audioFileStore()->deleteRecording(name)).value);
        // Only the plain name removes a.caf. For "sub/a.caf" it must stay, which shows that the
        // name is not cut down to its last part.
        QCOMPARE(exists(QStringLiteral("a.caf")), !bare);
        QVERIFY(QFile::exists(m_paths->historyFile()));
        QVERIFY(QDir(m_paths->rootDirectory()).exists());
        QVERIFY(QDir(m_paths->audioDirectory()).exists());
    }

    // ---- Usage reloads

    void olderOfTwoOverlappingUsageReloadsPublishesNothing_data()
    {
        // The two flags make four rows: whether the older reload fails or succeeds, and whether
        // its answer comes before or after the newer one.
        QTest::addColumn<bool>("olderFails");
        QTest::addColumn<bool>("olderAnswersFirst");
        QTest::newRow("older fails last") << true << false;
        QTest::newRow("older fails first") << true << true;
        QTest::newRow("older answers last") << false << false;
        QTest::newRow("older answers first") << false << true;
    }
    void olderOfTwoOverlappingUsageReloadsPublishesNothing()
    {
        QFETCH(bool, olderFails);
        QFETCH(bool, olderAnswersFirst);
        const auto olderGate = std::make_shared<Gate>();
        const auto newerGate = std::make_shared<Gate>();
        const QList<HistoryEntry> older{entry(referenceTime.addSecs(-5), std::nullopt, QStringLiteral("older"))};
        const QList<HistoryEntry> newer{entry(referenceTime.addSecs(-1), std::nullopt, QStringLiteral("newer"))};
        // Scripted answers are used in the order they are pushed, so the first reload gets this
        // one and the second gets the newer list.
        if (olderFails)
            m_twins->history->entriesScript.pushError(FileSystemError(EIO, QStringLiteral("history.json")), olderGate);
        else
            m_twins->history->entriesScript.push(older, olderGate);
        m_twins->history->entriesScript.push(newer, newerGate);
        m_twins->history->stored = newer;
        AppSession& session = makeSession(false);

        // Both reloads start before either gate opens, so they overlap. The order of these calls
        // decides which is older, not the order of the answers.
        QCoro::Task<> first = session.reloadHistoryUsage();
        QCoro::Task<> second = session.reloadHistoryUsage();
        if (olderAnswersFirst) {
            olderGate->open();
            newerGate->open();
        } else {
            newerGate->open();
            olderGate->open();
        }
        QVERIFY(settle(std::move(first)).value);
        QVERIFY(settle(std::move(second)).value);

        // The failure of the older reload is dropped even when it arrives first, while the newer
        // one is still waiting.
        QVERIFY(!session.currentError());
        QCOMPARE(session.historyUsageEntries(), newer);
        QCOMPARE(session.recentHistoryEntries(), newer);
        // Only the newer reload goes on to read the page; the older one stops once its first
        // answer is in.
        QCOMPARE(m_twins->log->count(QStringLiteral("history.page")), 1);
    }

    void usageReloadFailureKeepsTheFigures()
    {
        m_twins->history->stored = {entry(referenceTime.addSecs(-5), std::nullopt, QStringLiteral("kept"))};
        AppSession& session = makeSession(false);
        QVERIFY(settle(session.reloadHistoryUsage()).value);
        const FileSystemError failure(EACCES, QStringLiteral("/data/history.json"));
        // Pushed after the first reload has finished, so it meets the second one.
        m_twins->history->entriesScript.pushError(failure);

        QVERIFY(settle(session.reloadHistoryUsage()).value);

        QCOMPARE(session.currentError(),
                 QStringLiteral("本地数据处理失败：历史索引读取失败，录音目录保持不变：") + failure.description());
        QCOMPARE(ids(session.historyUsageEntries()), QStringList{QStringLiteral("kept")});
        // The one call is from the successful reload; the failed one ends before it reads the
        // page.
        QCOMPARE(m_twins->log->count(QStringLiteral("history.page")), 1);
    }

    void recentEntriesAreTheSixNewest_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // With fewer than six entries the list is simply shorter.
        QTest::newRow("four") << 4 << QStringLiteral("3,2,1,0");
        QTest::newRow("twenty") << 20 << QStringLiteral("19,18,17,16,15,14");
    }
    void recentEntriesAreTheSixNewest()
    {
        QFETCH(int, count);
        QFETCH(QString, expected);
        QList<HistoryEntry> stored;
        // Higher numbers are newer: with four entries, 0 lies four seconds before the reference
        // and 3 one second before it.
        for (int i = 0; i < count; ++i)  // stored oldest first, to be sorted
            stored.append(entry(referenceTime.addSecs(i - count), std::nullopt, QString::number(i)));
        m_twins->history->stored = stored;
        AppSession& session = makeSession(false);

        QVERIFY(settle(session.reloadHistoryUsage()).value);

        QCOMPARE(ids(session.recentHistoryEntries()).join(u','), expected);
        // The limit of six holds for the recent list alone; the usage figures cover the whole
        // history.
        QCOMPARE(session.historyUsageEntries().size(), count);
    }

    void equalTimesKeepTheirStoredOrder()
    {
        // Two entries share one time, with an older one stored between them. Sorting must move
        // "old" to the end without swapping "a" and "b", which calls for a stable order.
        m_twins->history->stored = {entry(referenceTime, std::nullopt, QStringLiteral("a")),
                                    entry(referenceTime.addSecs(-1), std::nullopt, QStringLiteral("old")),
                                    entry(referenceTime, std::nullopt, QStringLiteral("b"))};
        AppSession& session = makeSession(false);
        QVERIFY(settle(session.reloadHistoryUsage()).value);
        QCOMPARE(ids(session.recentHistoryEntries()),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("old")}));
    }

    // ---- The start-up reload

    void failingDictionaryStillLoadsSuggestionsAndModelStatus()
    {
        const FileSystemError failure(EIO, QStringLiteral("/data/dictionary.json"));
        // The dictionary fails while suggestions and model status have answers ready, so one
        // failed part can be seen not to stop the others.
        m_twins->dictionary->entriesScript.pushError(failure);
        DictionarySuggestion suggestion{.phrase = QStringLiteral("sovri"), .replacement = QStringLiteral("Sovri"),
                                        .lastSeen = referenceTime};
        m_twins->dictionarySuggestions->stored.suggestions = {suggestion};
        LocalModelStatus ready(LocalModelState::ready, QStringLiteral("model"), 1, QStringLiteral("就绪"), 10, 10);
        m_twins->intelligence->statusScript.fallback = ready;
        AppSession& session = makeSession(false);

        QVERIFY(settle(session.reloadData()).value);

        // The parts that load successfully do not clear the error of the one that failed.
        QCOMPARE(session.currentError(), QStringLiteral("本地数据处理失败：词典读取失败：") + failure.description());
        QVERIFY(session.dictionaryEntries().isEmpty());
        QCOMPARE(session.dictionarySuggestionState().suggestions, QList<DictionarySuggestion>{suggestion});
        QCOMPARE(session.dictionarySuggestions(), QList<DictionarySuggestion>{suggestion});
        QCOMPARE(session.modelStatus(), ready);
    }

    void suggestionsHideWhatTheDictionaryAlreadyHas()
    {
        // The phrases "gh" and "git hub" differ, so the match with `known` rests on the
        // replacement: " GitHub " and "github" are equal once outer spaces and case are ignored.
        m_twins->dictionary->stored = {DictionaryEntry{.id = QUuid::createUuid(), .phrase = QStringLiteral("gh"),
                                                       .replacement = QStringLiteral(" GitHub ")}};
        const DictionarySuggestion known{.phrase = QStringLiteral("git hub"), .replacement = QStringLiteral("github"),
                                         .occurrences = 9, .lastSeen = referenceTime};
        const DictionarySuggestion ignored{.phrase = QStringLiteral("sov"), .replacement = QStringLiteral("Sovri"),
                                           .occurrences = 5, .lastSeen = referenceTime};
        // Placed before the more frequent one, and last seen at the same time, so only the number
        // of occurrences can bring about the expected order.
        const DictionarySuggestion rare{.phrase = QStringLiteral("q"), .replacement = QStringLiteral("Qt"),
                                        .occurrences = 1, .lastSeen = referenceTime};
        const DictionarySuggestion frequent{.phrase = QStringLiteral("k"), .replacement = QStringLiteral("KDE"),
                                            .occurrences = 3, .lastSeen = referenceTime};
        m_twins->dictionarySuggestions->stored.suggestions = {known, ignored, rare, frequent};
        // Suggestions are ignored by their id(), not by their position in the list.
        m_twins->dictionarySuggestions->stored.ignoredKeys = {ignored.id()};
        AppSession& session = makeSession(false);

        QVERIFY(settle(session.reloadData()).value);

        // `known` has nine occurrences and would lead the list if it were not hidden. Of the two
        // left, three occurrences come before one.
        QCOMPARE(session.dictionarySuggestions(), (QList<DictionarySuggestion>{frequent, rare}));
        // Hiding affects only the list that is shown; the loaded state keeps all four.
        QCOMPARE(session.dictionarySuggestionState().suggestions.size(), 4);
    }
};

// Supplies the application object whose event loop the waiting tasks need. The moc file is
// included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(SessionReloadsTest)
#include "tst_sessionreloads.moc"
