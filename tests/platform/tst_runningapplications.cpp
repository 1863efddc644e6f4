/*
 * Starts real X11 windows in child processes and checks that the application catalog, the identity
 * monitor and context capture tie them to the right desktop entries. The program plays both parts:
 * with --window as its last argument it is a child showing one window, otherwise it brings up a
 * headless desktop and runs the tests. initTestCase writes the entries, an icon and a copy of the
 * program under a temporary folder that the XDG variables point to. A test then starts a window,
 * polls until the window list has its process id, asks the service, and stops the child.
 */
#include "HeadlessDesktop.h"
#include "linux/accessibility/AccessibilityContextService.h"
#include "linux/desktop/DesktopEntry.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/platform/LinuxApplicationIdentityMonitor.h"
#include "linux/platform/XdgApplicationCatalog.h"
#include "linux/x11/X11Desktop.h"
#include "platform/PlatformFixtures.h"

#include <QGuiApplication>
#include <QImage>
#include <QRasterWindow>
#include <QSignalSpy>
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

// `extra` follows the Name line as it is, so it has to bring its own key=value lines, each with a
// line break.
QByteArray entry(const QByteArray& name, const QByteArray& extra)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
}

}  // namespace

// The children run the same code and differ in two things, the path they are started from and
// RESOURCE_NAME. Those two decide which entry a window can be matched to.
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
        // Started means that the process runs, not that its window exists, so callers go on to
        // poll listsPid(). They also have to check the result for null.
        if (!process->waitForStarted())
            return nullptr;
        return process;
    }
    static bool listsPid(qint64 pid)
    {
        // The list is read anew on each call, which lets the QTRY macros use this as their polling
        // condition.
        const QList<X11Client> clients = X11ClientList::read();
        return std::any_of(clients.cbegin(), clients.cend(), [&](const X11Client& c) { return c.pid == pid; });
    }
    static void stop(std::unique_ptr<QProcess>& process)
    {
        // Waiting reaps the child, but its window can stay in the window list a little longer. A
        // test that needs it gone polls for that as well.
        process->kill();
        process->waitForFinished();
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        QVERIFY(m_root.isValid());
        // Set before any catalog, index or monitor is made, so that they find the entries written
        // below and not those installed on the machine.
        qputenv("XDG_DATA_HOME", path(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", path(QStringLiteral("system")).toUtf8());
        m_windowProgram = path(QStringLiteral("bin/sovri window"));
        // QFile::copy does not create folders, so bin has to exist first.
        QDir().mkpath(path(QStringLiteral("bin")));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), m_windowProgram));
        // Two layers of escaping: quoteExec quotes the path as one Exec argument, needed for the
        // space in "sovri window", and escapeString then escapes the result as a desktop file
        // string. The %F is added afterwards so that it stays outside the quotes.
        const QByteArray exec = DesktopEntry::escapeString(DesktopEntry::quoteExec({m_windowProgram})).toUtf8();
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/runner.desktop")),
                                    entry("Runner", "Exec=" + exec + " %F\nIcon=sovri-test-runner\n")));
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/terminal.desktop")),
                                    entry("Terminal", "Exec=/nonexistent/term\nStartupWMClass=sovri-term-test\n")));
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/idle.desktop")),
                                    entry("Idle", "Exec=/nonexistent/idle\n")));
        // The program path does not exist and the id differs from the window's name, so
        // StartupWMClass is what links this entry to the windows started as quorrel-legacy.
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/applications/com.dolvane.quorrel.desktop")),
                                    entry("Quorrel", "Exec=/nonexistent/quorrel\nStartupWMClass=quorrel-legacy\n")));
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        QDir().mkpath(path(QStringLiteral("system/icons/hicolor/48x48/apps")));
        QVERIFY(icon.save(path(QStringLiteral("system/icons/hicolor/48x48/apps/sovri-test-runner.png"))));
        QVERIFY(fixtures::writeFile(path(QStringLiteral("system/icons/hicolor/index.theme")),
                                    "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n"));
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
        // The list has to hold all three windows before the catalog is asked, or an application
        // would count as not running. The macro also keeps the event loop going, which this
        // process's own window needs to appear.
        QTRY_VERIFY_WITH_TIMEOUT(listsPid(runner->processId()) && listsPid(terminal->processId()) && listsPid(getpid()),
                                 10000);

        XdgApplicationCatalog catalog(QLocale(QStringLiteral("en_US")));
        const QList<ApplicationDescriptor> list = QCoro::waitFor(catalog.applications());
        // Stopped before the comparisons, since a failing QCOMPARE returns from the test at once.
        stop(runner);
        stop(terminal);

        QStringList ids;
        for (const ApplicationDescriptor& d : list)
            ids.append(d.bundleIdentifier + (d.isRunning ? QStringLiteral(" running") : QString()));
        // Running applications come first, and each group is in name order: Runner, Sovri,
        // Terminal, then Idle, Quorrel. "runner-instance" names no entry, so the runner is found
        // by its program path, and the terminal by its StartupWMClass.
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
        // The own window must be listed before the check, otherwise the answer would be no simply
        // because there was no window yet.
        QTRY_VERIFY(listsPid(getpid()));
        QVERIFY(!monitor.legacyApplicationIsRunning());

        auto legacy = startWindow(QCoreApplication::applicationFilePath(), QStringLiteral("quorrel-legacy"));
        QVERIFY(legacy);
        QTRY_VERIFY_WITH_TIMEOUT(listsPid(legacy->processId()), 10000);
        QTRY_VERIFY(monitor.legacyApplicationIsRunning());
        // Kept now because QProcess reports 0 as the process id once the child has ended.
        const qint64 pid = legacy->processId();
        stop(legacy);
        QTRY_VERIFY_WITH_TIMEOUT(!listsPid(pid), 10000);
        QTRY_VERIFY(!monitor.legacyApplicationIsRunning());
    }

    // Without a read in between, the kept answer follows the legacy window coming and going: the
    // window list's change alone brings it.
    void theKeptLegacyAnswerFollowsTheWindowList()
    {
        SOVRI_REQUIRE_DESKTOP();
        const auto index = XdgApplicationIndex::create();
        QSignalSpy scanned(index.get(), &XdgApplicationIndex::changed);
        LinuxApplicationIdentityMonitor monitor(QProcessEnvironment::systemEnvironment(), index);
        QSignalSpy answers(&monitor, &LinuxApplicationIdentityMonitor::legacyApplicationRunningChanged);
        // wait() counts only signals emitted while it runs, so the event loop must not run between
        // creating the index and this line.
        QVERIFY(scanned.wait());
        QTRY_COMPARE(answers.size(), 1);
        // The first answer is announced even though it is no. Taking it out empties the spy, so
        // the next entry can only come from a later change.
        QCOMPARE(answers.takeFirst().at(0).toBool(), false);

        auto legacy = startWindow(QCoreApplication::applicationFilePath(), QStringLiteral("quorrel-legacy"));
        QVERIFY(legacy);
        QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);
        QCOMPARE(answers.takeFirst().at(0).toBool(), true);
        QVERIFY(listsPid(legacy->processId()));
        stop(legacy);
        QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);
        QCOMPARE(answers.takeFirst().at(0).toBool(), false);
        QVERIFY(!monitor.legacyApplicationIsRunning());
    }

    // A window matched only by the program its process runs gets one id, name and icon: the
    // catalog's and context capture's come from the same entry.
    void theCatalogAndContextCaptureNameAWindowAlike()
    {
        SOVRI_REQUIRE_DESKTOP();
        auto runner = startWindow(m_windowProgram, QStringLiteral("runner-instance"));
        QVERIFY(runner);
        QTRY_VERIFY_WITH_TIMEOUT(listsPid(runner->processId()), 10000);
        X11Desktop& desktop = X11Desktop::shared();
        const auto window = desktop.windowOfProcess(qint32(runner->processId()));
        QVERIFY(window);
        QVERIFY(desktop.activate(*window));
        // Activation goes through the window manager and takes effect later. The capture below
        // reads whichever window is active, so it has to wait.
        QTRY_VERIFY_WITH_TIMEOUT(desktop.activeWindow() == window, 10000);

        AccessibilityContextService capture([] { return false; });
        const CapturedContext context = QCoro::waitFor(capture.captureCurrentContext());
        XdgApplicationCatalog catalog;
        const QList<ApplicationDescriptor> list = QCoro::waitFor(catalog.applications());
        // Both the capture and the catalog need the window alive, so the child is stopped after
        // the two have answered.
        stop(runner);

        const auto listed = std::find_if(list.cbegin(), list.cend(), [](const ApplicationDescriptor& d) {
            return d.bundleIdentifier == QStringLiteral("runner");
        });
        QVERIFY(listed != list.cend());
        QVERIFY(listed->isRunning);
        QCOMPARE(context.bundleIdentifier, std::optional(listed->bundleIdentifier));
        QCOMPARE(context.applicationName, listed->name);
        QCOMPARE(listed->name, QStringLiteral("Runner"));
        // The icon views show for the context's id is the catalog's, drawn from the entry's Icon=.
        QVERIFY(listed->iconData);
        // The icon file is one solid blue, so scaling does not change the colour. The pixel at 32,
        // 32 exists only if the image is larger than 32 pixels each way; outside it the colour
        // would be invalid.
        const QImage icon = QImage::fromData(*listed->iconData, "PNG");
        QCOMPARE(icon.pixelColor(32, 32), QColor(Qt::blue));
    }
};

int main(int argc, char* argv[])
{
    // Checked before anything else, so that a child joins the desktop it inherits through its
    // environment instead of starting another.
    if (argc > 1 && qstrcmp(argv[argc - 1], "--window") == 0)
        return runWindow(argc, argv);
    // The desktop has to be up before QGuiApplication is constructed, because the constructor
    // connects to the display. It is declared first and so also outlives the application.
    sovri::HeadlessDesktop desktop(sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true, .dbus = true, .atspi = true});
    if (!desktop.start())
        qWarning("headless desktop: %s", qPrintable(desktop.failure()));
    QGuiApplication application(argc, argv);
    RunningApplicationsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_runningapplications.moc"
