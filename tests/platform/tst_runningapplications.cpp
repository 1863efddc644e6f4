#include "HeadlessDesktop.h"
#include "linux/desktop/DesktopEntry.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/platform/LinuxApplicationIdentityMonitor.h"
#include "linux/platform/XdgApplicationCatalog.h"
#include "platform/PlatformFixtures.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <unistd.h>

using namespace sovri;

namespace {

// The child mode of this program: one plain window until it is killed.
int runWindow(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    QRasterWindow window;
    window.setTitle(QStringLiteral("sovri test window"));
    window.resize(200, 100);
    window.show();
    return application.exec();
}

QByteArray entry(const QByteArray& name, const QByteArray& extra)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
}

}  // namespace

class RunningApplicationsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_windowProgram;  // a copy of this program that the "runner" entry starts

    QString path(const QString& relative) const { return m_root.path() + QLatin1Char('/') + relative; }

    // A window of another process; `resourceName` becomes the instance part of its WM_CLASS.
    std::unique_ptr<QProcess> startWindow(const QString& program, const QString& resourceName)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RESOURCE_NAME"), resourceName);
        process->setProcessEnvironment(environment);
        process->start(program, {QStringLiteral("--window")});
        if (!process->waitForStarted())
            return nullptr;
        return process;
    }
    static bool listsPid(qint64 pid)
    {
        const QList<X11Client> clients = X11ClientList::read();
        return std::any_of(clients.cbegin(), clients.cend(), [&](const X11Client& c) { return c.pid == pid; });
    }
    static void stop(std::unique_ptr<QProcess>& process)
    {
        process->kill();
        process->waitForFinished();
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        QVERIFY(m_root.isValid());
        qputenv("XDG_DATA_HOME", path(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", path(QStringLiteral("system")).toUtf8());
        m_windowProgram = path(QStringLiteral("bin/sovri window"));
        QDir().mkpath(path(QStringLiteral("bin")));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), m_windowProgram));
        const QByteArray exec = DesktopEntry::escapeString(DesktopEntry::quoteExec({m_windowProgram})).toUtf8();
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/runner.desktop")),
                                    entry("Runner", "Exec=" + exec + " %F\n")));
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/terminal.desktop")),
                                    entry("Terminal", "Exec=/nonexistent/term\nStartupWMClass=sovri-term-test\n")));
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/idle.desktop")),
                                    entry("Idle", "Exec=/nonexistent/idle\n")));
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/com.dolvane.quorrel.desktop")),
                                    entry("Quorrel", "Exec=/nonexistent/quorrel\nStartupWMClass=quorrel-legacy\n")));
    }

    void runningWindowsJoinTheirEntries()
    {
        SOVRI_REQUIRE_DESKTOP();
        QRasterWindow own;  // this process's window stands for the application itself
        own.resize(100, 100);
        own.show();
        auto runner = startWindow(m_windowProgram, QStringLiteral("runner-instance"));
        auto terminal = startWindow(QCoreApplication::applicationFilePath(), QStringLiteral("sovri-term-test"));
        QVERIFY(runner && terminal);
        QTRY_VERIFY_WITH_TIMEOUT(listsPid(runner->processId()) && listsPid(terminal->processId()) && listsPid(getpid()),
                                 10000);

        XdgApplicationCatalog catalog(QLocale(QStringLiteral("en_US")));
        const QList<ApplicationDescriptor> list = QCoro::waitFor(catalog.applications());
        stop(runner);
        stop(terminal);

        QStringList ids;
        for (const ApplicationDescriptor& d : list)
            ids.append(d.bundleIdentifier + (d.isRunning ? QStringLiteral(" running") : QString()));
        QCOMPARE(ids, fixtures::strings({"runner running", "app.sovri.mac running", "terminal running", "idle", "com.dolvane.quorrel"}));
        QCOMPARE(list.at(0).bundleURL, std::optional(path(QStringLiteral("system/applications/runner.desktop"))));
        QCOMPARE(list.at(1).name, QStringLiteral("Sovri"));
    }

    void aLegacyWindowMeansTheLegacyApplicationRuns()
    {
        SOVRI_REQUIRE_DESKTOP();
        LinuxApplicationIdentityMonitor monitor;
        QRasterWindow own;  // our own window never counts, whatever it is called
        own.resize(100, 100);
        own.show();
        QTRY_VERIFY(listsPid(getpid()));
        QVERIFY(!monitor.legacyApplicationIsRunning());

        auto legacy = startWindow(QCoreApplication::applicationFilePath(), QStringLiteral("quorrel-legacy"));
        QVERIFY(legacy);
        QTRY_VERIFY_WITH_TIMEOUT(listsPid(legacy->processId()), 10000);
        QVERIFY(monitor.legacyApplicationIsRunning());
        const qint64 pid = legacy->processId();
        stop(legacy);
        QTRY_VERIFY_WITH_TIMEOUT(!listsPid(pid), 10000);
        QVERIFY(!monitor.legacyApplicationIsRunning());
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[argc - 1], "--window") == 0)
        return runWindow(argc, argv);
    sovri::HeadlessDesktop desktop(sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true});
    if (!desktop.start())
        qWarning("headless desktop: %s", qPrintable(desktop.failure()));
    QGuiApplication application(argc, argv);
    RunningApplicationsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_runningapplications.moc"
