// Ends a child process at every step of every write it makes (and at every step of the migration's
// journal), then opens the data folder as the next start would and checks that nothing was lost or
// mixed. Prints how many crash points were survived.

#include "core/storage/Storage.h"
#include "tests/support/Settle.h"
#include "storage/StorageFixtures.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>

using namespace sovri;
using namespace fixtures;
using State = ApplicationDataMigrationResult::State;
using Checkpoint = ApplicationDataMigrator::Checkpoint;

namespace {

constexpr int crashed = 77;  // exit status of a child that stopped at its crash point
constexpr int failed = 78;   // exit status of a child whose work threw

// ---- the crash points of a child ----------------------------------------------------------------

std::atomic<int> crashAt{0};  // the point to stop at, counted from 1; 0: never
std::atomic<int> pointsReached{0};

QString stepName(WriteStep step)
{
    switch (step) {
    case WriteStep::temporaryCreated: return QStringLiteral("temporary created");
    case WriteStep::written: return QStringLiteral("written");
    case WriteStep::synced: return QStringLiteral("synced");
    case WriteStep::renamed: return QStringLiteral("renamed");
    case WriteStep::folderSynced: return QStringLiteral("folder synced");
    }
    return QString();
}

QString checkpointName(Checkpoint checkpoint)
{
    switch (checkpoint) {
    case Checkpoint::lockWritten: return QStringLiteral("lock written");
    case Checkpoint::journalWritten: return QStringLiteral("journal written");
    case Checkpoint::movedToStaging: return QStringLiteral("moved to staging");
    case Checkpoint::movedToDestination: return QStringLiteral("moved to destination");
    case Checkpoint::reconcileActionApplied: return QStringLiteral("reconcile action applied");
    case Checkpoint::legacyRootRemoved: return QStringLiteral("legacy root removed");
    case Checkpoint::receiptWritten: return QStringLiteral("receipt written");
    case Checkpoint::journalDeleted: return QStringLiteral("journal deleted");
    }
    return QString();
}

void report(const QByteArray& line);

void reachPoint(const QString& name)
{
    const int point = ++pointsReached;
    report(name.toUtf8());
    if (point == crashAt)
        ::_exit(crashed);
}

void onWriteStep(WriteStep step, const QString& path)
{
    reachPoint(PosixFileSystem::lastComponent(path) + QStringLiteral(": ") + stepName(step));
}

void onCheckpoint(Checkpoint checkpoint) { reachPoint(QStringLiteral("migration: ") + checkpointName(checkpoint)); }

struct ChildRun {
    int status = -1;      // the exit status; -1 when it did not exit
    QStringList points;   // the names of the points it reached, in order, or what it reported
};

// A child is this program started afresh (a forked copy of a process with threads and an event
// loop is not safe to go on with): `--crash-child <work> <stop at> <arguments…>` runs one of the
// works below and writes its report lines to descriptor 3.
constexpr int reportDescriptor = 3;

pid_t startChild(const QString& work, int stopAt, const QStringList& arguments, int reportTo)
{
    QList<QByteArray> argv = {QFile::encodeName(QCoreApplication::applicationFilePath()), "--crash-child",
                              work.toUtf8(), QByteArray::number(stopAt)};
    for (const QString& argument : arguments)
        argv << QFile::encodeName(argument);
    std::vector<char*> pointers;
    for (QByteArray& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(reportTo, reportDescriptor);  // dup2 clears close-on-exec on the copy
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    return child;
}

QStringList readLines(int descriptor)
{
    QByteArray output;
    char buffer[4096];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        output.append(buffer, count);
    }
    ::close(descriptor);
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int waitFor(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a work in a child that stops at its `stopAt`th crash point (never with 0).
ChildRun runChild(const QString& work, int stopAt, const QStringList& arguments)
{
    int reports[2];
    if (::pipe2(reports, O_CLOEXEC) != 0)
        qFatal("no pipe");
    const pid_t child = startChild(work, stopAt, arguments, reports[1]);
    ::close(reports[1]);
    ChildRun run;
    run.points = readLines(reports[0]);
    run.status = waitFor(child);
    return run;
}

void report(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    [[maybe_unused]] const ssize_t written = ::write(reportDescriptor, text.constData(), size_t(text.size()));
}

// ---- folders as bytes -----------------------------------------------------------------------------

// Every regular file below a folder by relative path, and each folder as an entry with no bytes.
using Tree = std::map<QString, std::optional<QByteArray>>;

Tree treeOf(const QString& root, const QString& prefix = QString())
{
    Tree tree;
    const QDir folder(root);
    for (const QFileInfo& item :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString relative = prefix + item.fileName();
        if (item.isDir() && !item.isSymLink()) {
            tree[relative + QLatin1Char('/')] = std::nullopt;
            tree.merge(treeOf(item.filePath(), relative + QLatin1Char('/')));
        } else {
            tree[relative] = contents(item.filePath());
        }
    }
    return tree;
}

void restoreTree(const QString& root, const Tree& tree)
{
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    ::chmod(QFile::encodeName(root).constData(), 0700);
    for (const auto& [relative, bytes] : tree) {
        const QString path = root + QLatin1Char('/') + relative;
        if (!bytes) {
            QDir().mkpath(path);
            continue;
        }
        writeFile(path, *bytes);
        ::chmod(QFile::encodeName(path).constData(), 0600);
    }
}

QStringList temporariesIn(const QString& root)
{
    QStringList found;
    for (const auto& [relative, bytes] : treeOf(root)) {
        if (relative.contains(QLatin1String(".tmp-")))
            found << relative;
    }
    return found;
}

// ---- the five documents -------------------------------------------------------------------------

const QDateTime documentClock = at(1'750'000'000);

QDateTime fixedClock() { return documentClock; }

struct DataFolder {
    ApplicationPaths paths;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>(QStringLiteral("sk-kept"));

    explicit DataFolder(const QString& root) : paths(root) {}

    // One change to every document, in this order.
    void changeEverything(int n) const
    {
        FileHistoryRepository history(paths.historyFile());
        awaitTask(history.save(historyEntry(n, 1'700'000'000 + n, QStringLiteral("entry %1").arg(n))));
        FileDictionaryRepository dictionary(paths.dictionaryFile(), &fixedClock);
        awaitTask(dictionary.save(dictionaryEntry(n, QStringLiteral("phrase %1").arg(n))));
        FileDictionarySuggestionRepository suggestions(paths.dictionarySuggestionsFile());
        DictionarySuggestionState state = awaitTask(suggestions.load());
        state.ignoredKeys.insert(QStringLiteral("key %1").arg(n));
        awaitTask(suggestions.save(std::move(state)));
        FilePreferencesRepository preferences(paths.preferencesFile(), secrets);
        UserPreferences values = awaitTask(preferences.load());
        values.showInDock = n % 2 == 0;
        values.launchAtLogin = n % 2 != 0;
        awaitTask(preferences.save(std::move(values)));
        FileAIUsageRepository usage(paths.aiUsageFile(), &fixedClock);
        awaitTask(usage.append(usageRecord(n, documentClock)));
    }

    // Reads every document as a start would; throws when one does not decode.
    void readEverything() const
    {
        awaitTask(FileHistoryRepository(paths.historyFile()).entries());
        awaitTask(FileDictionaryRepository(paths.dictionaryFile(), &fixedClock).entries());
        awaitTask(FileDictionarySuggestionRepository(paths.dictionarySuggestionsFile()).load());
        awaitTask(FilePreferencesRepository(paths.preferencesFile(), secrets).load());
        awaitTask(FileAIUsageRepository(paths.aiUsageFile(), &fixedClock).records(at(0)));
    }

    QStringList documents() const
    {
        return {paths.historyFile(), paths.dictionaryFile(), paths.dictionarySuggestionsFile(),
                paths.preferencesFile(), paths.aiUsageFile()};
    }
};

// ---- migration sandboxes ------------------------------------------------------------------------

struct MigrationSandbox {
    QString parent;
    QString source = parent + QStringLiteral("/com.dolvane.quorrel");
    QString destination = parent + QStringLiteral("/app.sovri.mac");
    QString staging = parent + QStringLiteral("/.app.sovri.mac.migration-staging-v1");

    ApplicationDataMigrationResult migrate(const ApplicationDataMigrator& migrator) const
    {
        return migrator.migrateIfNeeded(ApplicationPaths(source), ApplicationPaths(destination));
    }
};

const Tree legacyTree = {
    {QStringLiteral("history.json"), QByteArray("[]")},
    {QStringLiteral("preferences.json"), QByteArray("{}")},
    {QStringLiteral("Audio/"), std::nullopt},
    {QStringLiteral("Audio/a.wav"), QByteArray("aaaa")},
    {QStringLiteral("Models/"), std::nullopt},
    {QStringLiteral("Models/m.bin"), QByteArray("model")},
};

// What the current folder holds already when the two are reconciled: one duplicate, one new file.
const Tree currentTree = {
    {QStringLiteral("preferences.json"), QByteArray("{}")},
    {QStringLiteral("dictionary.json"), QByteArray("[]")},
};

bool isMigrationFile(const QString& relative) { return relative.startsWith(QLatin1String(".sovri-data-migration-v1.")); }

Tree withoutMigrationFiles(Tree tree)
{
    std::erase_if(tree, [](const auto& item) { return isMigrationFile(item.first); });
    return tree;
}

int crashPointsSurvived = 0;

// ---- what a child does --------------------------------------------------------------------------

// A round of changes to the five documents of a data folder: <folder> <round>.
void changeDocuments(const QStringList& arguments)
{
    DataFolder(arguments.value(0)).changeEverything(arguments.value(1).toInt());
}

// A migration of the legacy folder beside the current one: <parent folder>.
void migrate(const QStringList& arguments)
{
    ApplicationDataMigrator migrator;
    migrator.faultPoint = &onCheckpoint;
    MigrationSandbox{arguments.value(0)}.migrate(migrator);
}

// History entries <first>… saved one by one into <file>, each reported once it was saved.
void saveHistory(const QStringList& arguments)
{
    FileHistoryRepository repository(arguments.value(0));
    const int first = arguments.value(1).toInt();
    for (int n = first; n < first + arguments.value(2).toInt(); ++n) {
        try {
            awaitTask(repository.save(historyEntry(n, 1'700'000'000 + n)));
        } catch (const DocumentStoreError&) {
            continue;  // not told it was saved: a change that keeps losing races gives up
        }
        report("saved " + QByteArray::number(n));
    }
}

const std::map<QString, void (*)(const QStringList&)> childWorks = {
    {QStringLiteral("documents"), &changeDocuments},
    {QStringLiteral("migration"), &migrate},
    {QStringLiteral("history"), &saveHistory},
};

int runCrashChild(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto work = childWorks.find(arguments.value(2));
    if (work == childWorks.end())
        return failed;
    crashAt = arguments.value(3).toInt();
    writeStepHook = &onWriteStep;
    try {
        work->second(arguments.mid(4));
    } catch (const std::exception& error) {
        qWarning("crash child failed: %s", error.what());
        return failed;
    }
    return 0;
}

}  // namespace

class CrashInjectionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void cleanupTestCase() { qInfo("%d crash points survived, nothing lost", crashPointsSurvived); }

    // Each document is its old or its new version after a crash anywhere in a round of changes to
    // all five, the next start reads all of them, and its next writes leave no temporary file.
    void documentsSurviveACrashAtEveryStep()
    {
        const QString root = m_dir.filePath(QStringLiteral("documents"));
        const DataFolder folder(root);
        QDir(root).removeRecursively();
        folder.changeEverything(1);
        QFile::remove(folder.paths.aiUsageFile());  // one document is written for the first time
        const Tree before = treeOf(root);

        const QStringList round = {root, QStringLiteral("2")};
        const ChildRun census = runChild(QStringLiteral("documents"), 0, round);
        QCOMPARE(census.status, 0);
        const Tree after = treeOf(root);
        QVERIFY(temporariesIn(root).isEmpty());
        // Five documents, each a whole atomic write of five steps; nothing else is written.
        QCOMPARE(census.points.size(), 25);

        for (int point = 1; point <= census.points.size(); ++point) {
            const QString name = census.points[point - 1];
            restoreTree(root, before);
            const ChildRun run = runChild(QStringLiteral("documents"), point, round);
            QVERIFY2(run.status == crashed, qPrintable(name));
            QCOMPARE(run.points, census.points.mid(0, point));

            const Tree seen = treeOf(root);
            for (const QString& document : folder.documents()) {
                const QString file = PosixFileSystem::lastComponent(document);
                // The document is new exactly once its rename was reached.
                const bool renamed = census.points.mid(0, point).contains(file + QStringLiteral(": renamed"));
                const Tree& expected = renamed ? after : before;
                const auto found = seen.find(file);
                const auto wanted = expected.find(file);
                QVERIFY2((found == seen.end()) == (wanted == expected.end()), qPrintable(name + QStringLiteral(" / ") + file));
                if (found != seen.end())
                    QVERIFY2(found->second == wanted->second, qPrintable(name + QStringLiteral(" / ") + file));
            }

            try {
                folder.readEverything();
                folder.changeEverything(3);
            } catch (const std::exception& error) {
                QFAIL(qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(error.what())));
            }
            QVERIFY2(temporariesIn(root).isEmpty(), qPrintable(name + QStringLiteral(": ") + temporariesIn(root).join(u' ')));
            QCOMPARE(modeOf(root), 0700);
            for (const QString& document : folder.documents())
                QCOMPARE(modeOf(document), 0600);
            ++crashPointsSurvived;
        }
    }

    // A migration stopped at any step of its journal, or of any write or move within it, leaves
    // the data whole in one place, and the next start finishes it with nothing left behind.
    void migrationSurvivesACrashAtEveryStep_data()
    {
        QTest::addColumn<bool>("reconcile");
        QTest::newRow("whole folder") << false;
        QTest::newRow("reconcile") << true;
    }
    void migrationSurvivesACrashAtEveryStep()
    {
        QFETCH(bool, reconcile);
        MigrationSandbox box{m_dir.filePath(QStringLiteral("migration"))};
        const auto setUp = [&] {
            QDir(box.parent).removeRecursively();
            restoreTree(box.source, legacyTree);
            if (reconcile)
                restoreTree(box.destination, currentTree);
        };
        Tree expected = legacyTree;
        if (reconcile)
            expected.insert(currentTree.begin(), currentTree.end());
        setUp();
        const ChildRun census = runChild(QStringLiteral("migration"), 0, {box.parent});
        QCOMPARE(census.status, 0);
        QVERIFY(census.points.size() > 10);

        for (int point = 1; point <= census.points.size(); ++point) {
            const QString name = census.points[point - 1];
            setUp();
            const ChildRun run = runChild(QStringLiteral("migration"), point, {box.parent});
            QVERIFY2(run.status == crashed, qPrintable(name));

            // Whole where it is: before the receipt, the legacy data is in exactly one of its places
            // (or, while reconciling, split between the two folders with nothing lost).
            Tree data;
            for (const QString& place : {box.source, box.staging, box.destination}) {
                for (auto& [relative, bytes] : withoutMigrationFiles(treeOf(place)))
                    data[relative] = bytes;
            }
            std::erase_if(data, [](const auto& item) { return item.first.contains(QLatin1String(".tmp-")); });
            for (const auto& [relative, bytes] : expected)
                QVERIFY2(data.count(relative) && data[relative] == bytes, qPrintable(name + QStringLiteral(": ") + relative));

            ApplicationDataMigrator later;
            later.now = [] { return QDateTime::currentDateTimeUtc().addSecs(301); };  // the dead run's lock is stale
            try {
                const ApplicationDataMigrationResult result = box.migrate(later);
                QVERIFY2(result.state == State::migrated || result.state == State::resumed
                             || result.state == State::alreadyMigrated,
                         qPrintable(name));
            } catch (const std::exception& error) {
                QFAIL(qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(error.what())));
            }
            QCOMPARE(withoutMigrationFiles(treeOf(box.destination)), expected);
            QVERIFY2(QFile::exists(box.destination + QStringLiteral("/.sovri-data-migration-v1.receipt.json")), qPrintable(name));
            // Once the receipt is in place the migration counts as done and later starts look no
            // further: a journal and a lock a run died with after that stay, and mean nothing.
            const bool committed = census.points.mid(0, point).contains(
                QStringLiteral(".sovri-data-migration-v1.receipt.json: renamed"));
            QStringList left = QDir(box.parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            if (committed) {
                left.removeAll(QStringLiteral(".sovri-data-migration-v1.journal.json"));
                left.removeAll(QStringLiteral(".sovri-data-migration-v1.lock"));
            }
            QVERIFY2(left == QStringList{QStringLiteral("app.sovri.mac")}, qPrintable(name + QStringLiteral(": ") + left.join(u' ')));
            QVERIFY2(temporariesIn(box.destination).isEmpty(), qPrintable(name));
            ++crashPointsSurvived;
        }
    }

    // Two processes save history at once and one of them dies at a random step: every entry a
    // process was told was saved is in the document, which still decodes.
    void concurrentHistorySavesSurviveAKilledWriter()
    {
        const QString root = m_dir.filePath(QStringLiteral("concurrent"));
        const QString history = root + QStringLiteral("/history.json");
        constexpr int savesEach = 12;
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random crash points from seed %u", seed);
        QRandomGenerator random(seed);

        for (int round = 0; round < 4; ++round) {
            QDir(root).removeRecursively();
            int told[2];
            QVERIFY(::pipe2(told, O_CLOEXEC) == 0);
            const int stopAt = 1 + int(random.bounded(savesEach * 5));
            const QString count = QString::number(savesEach);
            const pid_t victim = startChild(QStringLiteral("history"), stopAt, {history, QStringLiteral("1"), count}, told[1]);
            const pid_t survivor = startChild(QStringLiteral("history"), 0, {history, QString::number(1 + savesEach), count}, told[1]);
            ::close(told[1]);
            QSet<int> reported;
            for (const QString& line : readLines(told[0])) {
                if (line.startsWith(QLatin1String("saved ")))
                    reported.insert(line.mid(6).toInt());
            }
            const int victimStatus = waitFor(victim);
            QVERIFY(victimStatus == crashed || victimStatus == 0);
            QCOMPARE(waitFor(survivor), 0);

            QSet<int> stored;
            FileHistoryRepository fresh(history);
            for (const HistoryEntry& entry : awaitTask(fresh.entries()))
                stored.insert(entry.id.toString(QUuid::WithoutBraces).right(12).toInt());
            QVERIFY(reported.size() >= savesEach);  // the survivor, at least
            for (const int n : std::as_const(reported))
                QVERIFY2(stored.contains(n), qPrintable(QStringLiteral("entry %1, crash point %2").arg(n).arg(stopAt)));
            awaitTask(fresh.save(historyEntry(99, 1'800'000'000)));
            QVERIFY(temporariesIn(root).isEmpty());
            ++crashPointsSurvived;
        }
    }
};

int main(int argc, char* argv[])
{
    if (argc >= 4 && std::strcmp(argv[1], "--crash-child") == 0)
        return runCrashChild(argc, argv);
    QCoreApplication application(argc, argv);
    CrashInjectionTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_crash_injection.moc"
