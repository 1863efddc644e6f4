/*
 * Tests whether a running process is recognised as the legacy application, which is the program
 * named by the Exec line of its desktop entry. The XDG data folders are pointed into a temporary
 * folder, a stand-alone program is copied there and started for real, and installLegacyEntry
 * writes the entry that ties the two together. The monitor may return a kept answer, so a change
 * is polled for instead of being expected at the first read. Both entries are removed before each
 * test, so a test that installs none runs without one.
 */
#include "linux/desktop/DesktopEntry.h"
#include "linux/platform/LinuxApplicationIdentityMonitor.h"
#include "platform/PlatformFixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sovri;

class IdentityTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Set once in initTestCase. Its folder has a space in the name, so the entry is only
    // understood if the quoting of Exec is undone properly.
    QString m_legacyProgram;

    // dataFolder is "/home" for the user's data folder or "/system" for the system's, matching the
    // two variables set in initTestCase.
    QString entryPath(const QString& dataFolder) const
    {
        return m_root.path() + dataFolder + QStringLiteral("/applications/com.dolvane.quorrel.desktop");
    }
    void installLegacyEntry(const QString& program, const QString& dataFolder = QStringLiteral("/home"))
    {
        // Quoting for Exec comes first and the escaping of the file's string values second; a
        // reader undoes them in reverse. The " %U" is added afterwards, since quoting would double
        // its percent sign.
        const QString exec = DesktopEntry::escapeString(DesktopEntry::quoteExec({program}));
        QVERIFY(fixtures::writeFile(entryPath(dataFolder),
                                    "[Desktop Entry]\nType=Application\nName=Quorrel\nExec=" + exec.toUtf8() + " %U\n"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Set before any monitor exists, and both of them, so that entries installed on the
        // machine cannot influence the result.
        qputenv("XDG_DATA_HOME", (m_root.path() + QStringLiteral("/home")).toUtf8());
        qputenv("XDG_DATA_DIRS", (m_root.path() + QStringLiteral("/system")).toUtf8());
        m_legacyProgram = m_root.path() + QStringLiteral("/Legacy App/quorrel");
        QVERIFY(fixtures::copySleep(m_legacyProgram));
    }
    void init()
    {
        QFile::remove(entryPath(QStringLiteral("/home")));
        QFile::remove(entryPath(QStringLiteral("/system")));
    }

    void runningLegacyProcessesAreSeenUntilTheyQuit()
    {
        installLegacyEntry(m_legacyProgram);
        LinuxApplicationIdentityMonitor monitor;
        QVERIFY(!monitor.legacyApplicationIsRunning());

        // Two processes, so that the end of the first can be shown not to end the answer.
        std::unique_ptr<QProcess> processes[2];
        for (auto& process : processes) {
            process = std::make_unique<QProcess>();
            process->start(m_legacyProgram, {QStringLiteral("60")});
            QVERIFY(process->waitForStarted());
        }
        // The exec has happened once /proc shows the program; started means forked and exec'ed.
        QTRY_COMPARE(LinuxApplicationIdentityMonitor::processesRunning(QFileInfo(m_legacyProgram).canonicalFilePath()).size(), 2);
        // The kept answer: each read asks for a fresh one, which a later read returns.
        QTRY_VERIFY(monitor.legacyApplicationIsRunning());

        processes[0]->kill();
        // Waiting also reaps the child, which would otherwise stay in /proc as a zombie.
        processes[0]->waitForFinished();
        QVERIFY(monitor.legacyApplicationIsRunning());
        processes[1]->kill();
        processes[1]->waitForFinished();
        QTRY_VERIFY(!monitor.legacyApplicationIsRunning());
    }

    void theSystemCopyCountsWhenTheUserHasNone()
    {
        installLegacyEntry(m_legacyProgram, QStringLiteral("/system"));
        QProcess process;
        process.start(m_legacyProgram, {QStringLiteral("60")});
        QVERIFY(process.waitForStarted());
        // The macro evaluates the whole expression at each try, so every poll asks a newly made
        // monitor.
        QTRY_VERIFY(LinuxApplicationIdentityMonitor().legacyApplicationIsRunning());
        process.kill();
        process.waitForFinished();
    }

    void withoutAnEntryOrWithOurOwnProgramNothingCounts()
    {
        QProcess process;
        process.start(m_legacyProgram, {QStringLiteral("60")});
        QVERIFY(process.waitForStarted());
        // The program is running, but with no entry there is nothing that names it as the legacy
        // one.
        QVERIFY(!LinuxApplicationIdentityMonitor().legacyApplicationIsRunning());
        // An entry that names the program this process runs: this process is never the legacy one.
        installLegacyEntry(QCoreApplication::applicationFilePath());
        QVERIFY(!LinuxApplicationIdentityMonitor().legacyApplicationIsRunning());
        process.kill();
        process.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(IdentityTest)
#include "tst_identity.moc"
