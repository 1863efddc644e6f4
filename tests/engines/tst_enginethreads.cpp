// How many threads an engine takes: other processes' demand read from /proc-like folders.

#include "third_party/EngineThreads.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

namespace {

// Builds small /proc-like folders in a temporary directory and checks the chain that turns them
// into a thread count. The first tests cover parsing of the loadavg text and of one stat line. The
// next ones subtract this process's runnable threads from the machine's, then reduce repeated
// readings to one demand and take that from the cores. Where a slot has a partner ending in _data,
// Qt Test runs it once per row, and QFETCH picks up the columns by name and type. The last test
// reads the machine's real /proc.
struct Task {
    QByteArray id;
    QByteArray stat; // empty: the thread ended before its stat was read
};

// A /proc of one process: the machine's loadavg and the process's tasks.
void writeProc(const QString &root, const QByteArray &loadavg, const QList<Task> &tasks)
{
    // A null array leaves loadavg out altogether, which lets a test pose as a system without it.
    // An existing file is not deleted here.
    if (!loadavg.isNull()) {
        QFile file(root + u"/loadavg"_qs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(loadavg);
    }
    // Made even for an empty task list, so that "no threads" stays distinct from a folder that
    // cannot be read.
    QVERIFY(QDir(root).mkpath(u"self/task"_qs));
    for (const Task &task : tasks) {
        const QString folder = root + u"/self/task/"_qs + QString::fromLatin1(task.id);
        QVERIFY(QDir().mkpath(folder));
        // The folder stays without a stat file, as when a thread ends between the listing and the
        // read.
        if (task.stat.isEmpty())
            continue;
        QFile file(folder + u"/stat"_qs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(task.stat);
    }
}

// The command goes in unescaped, so spaces and parentheses in it reach the parser just as given.
QByteArray statLine(const QByteArray &id, const QByteArray &command, char state)
{
    return id + " (" + command + ") " + state + " 1 100 100 0 -1 4194560 2371 0 0 0 12 3 0 0 20 0 9 0\n";
}

} // namespace

class EngineThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void runnableIsReadFromLoadavg_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("running");
        // The count is the part before the slash in the fourth field: "3/512" gives 3.
        QTest::newRow("usual") << QByteArray("0.52 0.41 0.30 3/512 12345\n") << 3;
        QTest::newRow("busy") << QByteArray("9.16 5.68 3.77 11/264 10308\n") << 11;
        QTest::newRow("wide gaps") << QByteArray("0.00  0.01   0.05 1/90 7") << 1;
        // Malformed text has to give -1 rather than 0, because 0 would read as a real count of an
        // idle machine.
        QTest::newRow("no slash") << QByteArray("0.52 0.41 0.30 3 512\n") << -1;
        QTest::newRow("too few fields") << QByteArray("0.52 0.41\n") << -1;
        QTest::newRow("not a count") << QByteArray("0.52 0.41 0.30 x/512 1\n") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }
    void runnableIsReadFromLoadavg()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, running);
        QCOMPARE(engineRunnableInLoadavg(std::string_view(text.constData(), std::size_t(text.size()))), running);
    }

    // The command between the parentheses is the thread's name, which may hold anything.
    void taskStateIsReadAfterTheCommand_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("runnable");
        QTest::newRow("running") << statLine("4242", "sovri", 'R') << true;
        QTest::newRow("sleeping") << statLine("4242", "sovri", 'S') << false;
        QTest::newRow("disk wait") << statLine("4242", "sovri", 'D') << false;
        QTest::newRow("space in the name") << statLine("4243", "llama pool", 'R') << true;
        // The line holds "(a) R (b) S". Stopping at the first closing parenthesis would find R;
        // the state follows the last one, so it is S.
        QTest::newRow("name that looks running") << statLine("4244", "a) R (b", 'S') << false;
        QTest::newRow("name that looks asleep") << statLine("4245", "x) S", 'R') << true;
        // Nothing follows the parenthesis, so there is no state to read and the answer must be
        // false without reading past the end.
        QTest::newRow("cut short") << QByteArray("4246 (sovri)") << false;
        QTest::newRow("no command") << QByteArray("4247 R 1 2 3") << false;
    }
    void taskStateIsReadAfterTheCommand()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, runnable);
        QCOMPARE(engineStatIsRunnable(std::string_view(text.constData(), std::size_t(text.size()))), runnable);
    }

    // The machine's runnable threads less ours: our own pool, still running as a generation starts,
    // is not another process's demand.
    void othersAreTheMachineLessThisProcess_data()
    {
        QTest::addColumn<QByteArray>("loadavg");
        QTest::addColumn<QList<Task>>("tasks");
        QTest::addColumn<int>("others");
        // Three of the five are runnable: 100, 101 and 102. Thread 104 sleeps, though its name
        // contains an R, so a parser misled by it would subtract four.
        const QList<Task> poolRunning{{"100", statLine("100", "bench", 'R')},
                                      {"101", statLine("101", "llama pool", 'R')},
                                      {"102", statLine("102", "llama pool", 'R')},
                                      {"103", statLine("103", "QThread", 'S')},
                                      {"104", statLine("104", "a) R (b", 'S')}};
        // 9 runnable on the machine less our 3 leaves 6.
        QTest::newRow("pool running beside a build") << QByteArray("6.00 5.00 4.00 9/300 1\n") << poolRunning << 6;
        QTest::newRow("only our pool") << QByteArray("3.00 1.00 1.00 3/300 1\n") << poolRunning << 0;
        // The two files are read at different instants: our threads may have woken in between.
        QTest::newRow("ours woke after the count") << QByteArray("0.10 0.10 0.10 1/300 1\n") << poolRunning << 0;
        const QList<Task> callerAsleep{{"100", statLine("100", "bench", 'S')}, {"101", statLine("101", "pool", 'S')}};
        // No task shows R, yet one is still subtracted for the thread doing the reading: 4 - 1 =
        // 3.
        QTest::newRow("the caller is never another's") << QByteArray("2.00 2.00 2.00 4/300 1\n") << callerAsleep << 3;
        const QList<Task> oneEnded{{"100", statLine("100", "bench", 'R')}, {"101", QByteArray()},
                                   {"102", statLine("102", "pool", 'R')}};
        // Thread 101 has no stat and is passed over without failing the whole count: 5 - 2 = 3.
        QTest::newRow("a thread ended while listed") << QByteArray("2.00 2.00 2.00 5/300 1\n") << oneEnded << 3;
    }
    void othersAreTheMachineLessThisProcess()
    {
        QFETCH(QByteArray, loadavg);
        QFETCH(QList<Task>, tasks);
        QFETCH(int, others);
        // A new folder for each row, so no task of an earlier row is counted in a later one.
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        writeProc(proc.path(), loadavg, tasks);
        const std::filesystem::path root = proc.path().toStdString();
        QCOMPARE(engineOthersRunnableNow(root), others);
        // The fixture does not change between readings, so the repeated form must agree with the
        // single one.
        QCOMPARE(engineOthersRunnable(root, 3, std::chrono::microseconds(0)), others);
    }

    // Where /proc cannot be read the engine takes the cores it was given.
    void unreadableProcCountsNoDemand()
    {
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        const std::filesystem::path root = proc.path().toStdString();
        QCOMPARE(engineOthersRunnableNow(root), -1);
        // The -1 of a failed reading must not reach the thread arithmetic, where subtracting it
        // would add a core; it becomes 0 here.
        QCOMPARE(engineOthersRunnable(root, 3, std::chrono::microseconds(0)), 0);
        writeProc(proc.path(), QByteArray("1.00 1.00 1.00 4/100 1\n"), {});
        QCOMPARE(engineOwnRunnable(root), 0);
        // Needed because the next writeProc leaves an existing loadavg alone. With the old file in
        // place the reading would be 4 - 1 = 3 instead of -1.
        QFile::remove(proc.filePath(u"loadavg"_qs));
        QVERIFY(QDir(proc.filePath(u"self"_qs)).removeRecursively());
        writeProc(proc.path(), QByteArray(), {});
        QCOMPARE(engineOthersRunnableNow(root), -1);
    }

    void steadyDemandIsTheMedianLook_data()
    {
        QTest::addColumn<QList<int>>("looks");
        QTest::addColumn<int>("demand");
        QTest::newRow("steady build") << QList<int>{6, 6, 6, 6, 6} << 6;
        // Sorted, the looks are 2, 2, 2, 2, 9 and the middle one is 2; a mean would give 3.4 and
        // let one brief process cost a core.
        QTest::newRow("a process passed") << QList<int>{2, 2, 9, 2, 2} << 2;
        QTest::newRow("two passed") << QList<int>{0, 5, 0, 4, 0} << 0;
        QTest::newRow("one look missed a job") << QList<int>{4, 4, 3, 4, 4} << 4;
        // Three looks out of five are enough to move the middle: 0, 0, 8, 8, 8 gives 8.
        QTest::newRow("build starting") << QList<int>{0, 0, 8, 8, 8} << 8;
        QTest::newRow("one look") << QList<int>{3} << 3;
        QTest::newRow("none") << QList<int>{} << 0;
    }
    void steadyDemandIsTheMedianLook()
    {
        QFETCH(QList<int>, looks);
        QFETCH(int, demand);
        QCOMPARE(engineSteadyDemand(std::vector<int>(looks.begin(), looks.end())), demand);
    }

    void threadsAreTheCoresLeftFree_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("others");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("threads");
        // The expected value is cores less others, held to the given maximum and never under 1. So
        // 8 - 6 gives 2, 8 - 12 gives 1, and 8 - 1 = 7 is cut to 4 when the maximum is 4.
        QTest::newRow("quiet machine") << 8 << 0 << 8 << 8;
        QTest::newRow("a build of six") << 8 << 6 << 8 << 2;
        QTest::newRow("oversubscribed") << 8 << 12 << 8 << 1;
        QTest::newRow("at most four") << 8 << 1 << 4 << 4;
        QTest::newRow("fewer cores than asked") << 2 << 0 << 8 << 2;
        QTest::newRow("no cores known") << 0 << 0 << 8 << 1;
    }
    void threadsAreTheCoresLeftFree()
    {
        QFETCH(int, cores);
        QFETCH(int, others);
        QFETCH(int, most);
        QFETCH(int, threads);
        QCOMPARE(engineFreeCoreThreadsOf(cores, others, most), threads);
    }

    // This machine's own /proc reads as the fixtures do: the calling thread is running.
    void realProcCountsTheCaller()
    {
        QVERIFY(engineOwnRunnable() >= 1);
        // The load of the test machine is unknown, so the test asks only that the reading did not
        // fail.
        QVERIFY(engineOthersRunnableNow() >= 0);
    }
};

QTEST_GUILESS_MAIN(EngineThreadsTest)
#include "tst_enginethreads.moc"
