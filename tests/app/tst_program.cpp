// The sovri program itself in the headless desktop session: a second launch, two fixture runs side
// by side, the termination signal, the closed main window with and without a tray, a tray host
// that comes after the program, the window shortcuts, the taskbar presence and the colours the
// desktop's portal asks for, all seen from outside as the window manager sees them.
// The update dialog needs a feed, which only a release build names: the program object runs in
// this process over a feed on this machine, with the desktop's accessibility on.
#include "XdgPortalTwin.h"
#include "tests/app/AppcastFixture.h"
#include "tests/app/StatusNotifierWatcherTwin.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"

#include "HeadlessDesktop.h"
#include "linux/desktop/X11ClientList.h"

#include <QAccessible>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QQuickStyle>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sys/prctl.h>

using namespace sovri;

namespace {

// Generous, for a start beside the other test programs on a loaded machine; each wait ends as soon
// as what it waits for is seen.
constexpr int windowTimeout = 40000;

// One run of the program with a home of its own; ended with SIGKILL if a test leaves it running.
class Program {
public:
    explicit Program(const QString& home, const QStringList& extraEnvironment = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), home + QLatin1Char('/') + QString::fromLatin1(name).toLower());
        // No sound server here, and none is started on demand.
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home + QStringLiteral("/no-sound-server"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        for (const QString& entry : extraEnvironment)
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start() { m_process.start(QStringLiteral(SOVRI_BINARY), {}); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    void terminate() { m_process.terminate(); }
    // The exit code once it ended normally within `timeout`; nothing on a hang or a crash.
    std::optional<int> waitForExit(int timeout)
    {
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeout)) {
            qWarning("the program is still running after %d ms", timeout);
            return std::nullopt;
        }
        if (m_process.exitStatus() != QProcess::NormalExit) {
            qWarning("the program crashed: %s", qPrintable(m_process.errorString()));
            return std::nullopt;
        }
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

// The window manager's clients of a process with a title.
QList<X11Client> windowsOf(qint64 pid, const QString& title)
{
    QList<X11Client> found;
    for (const X11Client& client : X11ClientList::read())
        if (client.pid == pid && client.title == title)
            found.append(client);
    return found;
}

// The main window is the one titled "Sovri" that the window manager lists (hidden windows it does
// not list).
std::optional<X11Client> mainWindowOf(qint64 pid)
{
    const QList<X11Client> windows = windowsOf(pid, QStringLiteral("Sovri"));
    if (windows.isEmpty())
        return std::nullopt;
    return windows.constFirst();
}

QString windowProperty(unsigned long window, const QString& name)
{
    QString output;
    ChildProcess::run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name},
                      std::chrono::seconds(5), &output);
    return output;
}

// As a user's click on the close button: the window manager asks the window to close.
void askToClose(unsigned long window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atom->atom;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2;  // a pager's request, which window managers honour as the user's
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    free(atom);
    xcb_disconnect(connection);
}

// As a user's keys: pressed in order and released in reverse, through XTest, to the focused window.
void pressKeys(std::initializer_list<quint8> keycodes)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    for (const quint8 key : keycodes)
        xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto key = std::rbegin(keycodes); key != std::rend(keycodes); ++key)
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// X key codes of the evdev numbering.
constexpr quint8 controlKey = 37, commaKey = 59, qKey = 24;

// The settings window, titled in the program's language.
bool showsSettings(qint64 pid)
{
    return !windowsOf(pid, QStringLiteral("设置")).isEmpty() || !windowsOf(pid, QStringLiteral("Settings")).isEmpty();
}

// The colour in the middle of the window's top band, above the content, where only its
// background shows.
QColor backgroundOf(unsigned long window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(static_cast<WId>(window), 0, 0, 200, 8).toImage();
    return image.isNull() ? QColor() : image.pixelColor(100, 4);
}

// The kit's window backgrounds. Only these count: a window the program has not painted yet reads
// black, and a "dark enough" test took that for the dark one, then saw the light of the first
// frame, drawn before the start-up applies the appearance.
const QColor lightBackground(0xfa, 0xfa, 0xfa);
const QColor darkBackground(0x16, 0x16, 0x16);

bool isBackground(const QColor& colour, const QColor& background)
{
    return colour.isValid() && colour.rgb() == background.rgb();
}

// Waits until the window shows `background`; empty then, else what it showed last.
QString awaitBackground(unsigned long window, const QColor& background)
{
    QColor seen;
    if (QTest::qWaitFor([&] { return isBackground(seen = backgroundOf(window), background); }, windowTimeout))
        return {};
    return QStringLiteral("the window shows %1, not %2")
        .arg(seen.isValid() ? seen.name() : QStringLiteral("nothing"), background.name());
}

// The cases of a test that runs with and without the tray host twin.
void addTrayHostRows()
{
    QTest::addColumn<bool>("trayHost");
    QTest::newRow("with a tray host") << true;
    QTest::newRow("without a tray host") << false;
}

bool sovriNameIsTaken()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("app.sovri.mac"));
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    QString home() const { return m_home->path(); }
    // A preferences document the program reads at start-up; the keys not given keep their defaults.
    void writePreferences(const QByteArray& json)
    {
        const QString folder = home() + QStringLiteral("/xdg_data_home/app.sovri.mac");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/preferences.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

private slots:
    // The program's style, before the first engine of the in-process case.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }
    void init() { m_home = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        QTRY_VERIFY(!sovriNameIsTaken());
        m_home.reset();
    }

    void secondLaunchBringsBackTheClosedWindow();
    void closingTheMainWindow_data();
    void closingTheMainWindow();
    void aTrayHostThatComesLaterGetsTheItem();
    void windowShortcutsOpenSettingsAndQuit();
    void fixtureRunsGoSideBySide();
    void taskbarPresence_data();
    void taskbarPresence();
    void darkDesktopGivesDarkWindows();
    void anUnreachableAccessibilityBusLeavesTheProgramRunning();
    void updateDialogAppearsAndEndsWithTheProgram();
};

void ProgramTest::secondLaunchBringsBackTheClosedWindow()
{
    SOVRI_REQUIRE_DESKTOP();
    StatusNotifierWatcherTwin trayHost;
    Program first(home());
    first.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(first.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!trayHost.items().isEmpty(), windowTimeout);
    QVERIFY(sovriNameIsTaken());

    // Closing hides the window; the program and its tray item stay.
    // Asked again until it goes: a request that reaches the window manager before it has taken
    // the window over is dropped.
    const unsigned long window = mainWindowOf(first.pid())->window;
    QVERIFY(QTest::qWaitFor([&] {
        askToClose(window);
        QTest::qWait(500);
        return !mainWindowOf(first.pid());
    }, windowTimeout));
    QVERIFY(first.isRunning());
    const QString item = trayHost.items().constFirst();
    QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered(item.section(u'/', 0, 0)), qPrintable(item));

    // A second launch hands over and ends; the first shows its window again.
    Program second(home());
    QElapsedTimer clock;
    clock.start();
    second.start();
    QCOMPARE(second.waitForExit(10000), std::optional<int>(0));
    qInfo("the second launch ended after %lld ms", static_cast<long long>(clock.elapsed()));
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(first.pid()).has_value(), windowTimeout);
    QVERIFY(first.isRunning());

    // A termination signal quits through the same way out, and the name is given back.
    first.terminate();
    QCOMPARE(first.waitForExit(10000), std::optional<int>(0));
}

void ProgramTest::closingTheMainWindow_data()
{
    addTrayHostRows();
}

// With a tray the close button hides the window; without one the window is the only way back to
// the program, so it is minimised and stays listed.
void ProgramTest::closingTheMainWindow()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(bool, trayHost);
    std::optional<StatusNotifierWatcherTwin> watcher;
    if (trayHost)
        watcher.emplace();
    Program program(home());
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    if (trayHost)
        QTRY_VERIFY_WITH_TIMEOUT(!watcher->items().isEmpty(), windowTimeout);
    const unsigned long window = mainWindowOf(program.pid())->window;
    const auto state = [&] { return windowProperty(window, QStringLiteral("_NET_WM_STATE")); };
    // Asked again until it acts: a request that reaches the window manager before it has taken
    // the window over is dropped.
    QVERIFY(QTest::qWaitFor([&] {
        askToClose(window);
        QTest::qWait(500);
        return trayHost ? !mainWindowOf(program.pid()) : state().contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
    }, windowTimeout));
    QVERIFY(program.isRunning());
    if (!trayHost) {
        QTest::qWait(500);
        QVERIFY(mainWindowOf(program.pid()).has_value());
        QVERIFY2(!state().contains(QLatin1String("SKIP")), qPrintable(state()));
    }
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

// A panel started after the program (a login's autostart) gets the icon; until then the window
// stays in the taskbar even though the user asked for none.
void ProgramTest::aTrayHostThatComesLaterGetsTheItem()
{
    SOVRI_REQUIRE_DESKTOP();
    writePreferences(R"({"appearance":"dark","showInDock":false})");
    Program program(home());
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    const unsigned long window = mainWindowOf(program.pid())->window;
    const auto state = [&] { return windowProperty(window, QStringLiteral("_NET_WM_STATE")); };
    // The start-up applies the appearance and the taskbar presence together.
    const QString dark = awaitBackground(window, darkBackground);
    QVERIFY2(dark.isEmpty(), qPrintable(dark));
    QVERIFY2(!state().contains(QLatin1String("SKIP")), qPrintable(state()));

    StatusNotifierWatcherTwin trayHost;
    QTRY_VERIFY_WITH_TIMEOUT(!trayHost.items().isEmpty(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(state().contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), windowTimeout);
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

// Ctrl+, and Ctrl+Q in the main and the settings window; posted again until they act, since keys
// that come before the window manager has given the window the focus go elsewhere.
void ProgramTest::windowShortcutsOpenSettingsAndQuit()
{
    SOVRI_REQUIRE_DESKTOP();
    Program program(home());
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QVERIFY(QTest::qWaitFor([&] {
        pressKeys({controlKey, commaKey});
        QTest::qWait(300);
        return showsSettings(program.pid());
    }, windowTimeout));
    QVERIFY(QTest::qWaitFor([&] {
        pressKeys({controlKey, qKey});
        QTest::qWait(300);
        return !program.isRunning();
    }, windowTimeout));
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

void ProgramTest::fixtureRunsGoSideBySide()
{
    SOVRI_REQUIRE_DESKTOP();
    const QStringList fixture{QStringLiteral("SOVRI_FIXTURE_MODE=1")};
    Program one(home(), fixture);
    Program two(home(), fixture);
    one.start();
    two.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(one.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(two.pid()).has_value(), windowTimeout);
    QVERIFY(one.isRunning());
    QVERIFY(two.isRunning());
    QVERIFY(!sovriNameIsTaken());
    one.terminate();
    two.terminate();
    QCOMPARE(one.waitForExit(10000), std::optional<int>(0));
    QCOMPARE(two.waitForExit(10000), std::optional<int>(0));
}

void ProgramTest::taskbarPresence_data()
{
    addTrayHostRows();
}

void ProgramTest::taskbarPresence()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(bool, trayHost);
    std::optional<StatusNotifierWatcherTwin> watcher;
    if (trayHost)
        watcher.emplace();
    // The desktop prefers light; the user's dark wins.
    PortalTwin portal(2);
    writePreferences(R"({"appearance":"dark","showInDock":false})");
    Program program(home());
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    const unsigned long window = mainWindowOf(program.pid())->window;
    // The start-up applies the appearance and the taskbar presence together.
    const QString dark = awaitBackground(window, darkBackground);
    QVERIFY2(dark.isEmpty(), qPrintable(dark));
    const auto state = [&] { return windowProperty(window, QStringLiteral("_NET_WM_STATE")); };
    if (trayHost) {
        QTRY_VERIFY_WITH_TIMEOUT(state().contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR"))
                                     && state().contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER")),
                                 windowTimeout);
    } else {
        // Without a tray the window is the only way back to the program: it stays listed.
        QVERIFY2(!state().contains(QLatin1String("SKIP")), qPrintable(state()));
    }
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

void ProgramTest::darkDesktopGivesDarkWindows()
{
    SOVRI_REQUIRE_DESKTOP();
    PortalTwin portal(1);
    Program program(home());
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    const unsigned long window = mainWindowOf(program.pid())->window;
    const QString dark = awaitBackground(window, darkBackground);
    QVERIFY2(dark.isEmpty(), qPrintable(dark));
    // The desktop's change reaches the running program. Sent again while the window is dark: on a
    // loaded machine the first signal can come before the program has drawn the change of another.
    QVERIFY(QTest::qWaitFor([&] {
        portal.change(2);
        return isBackground(backgroundOf(window), lightBackground);
    }, windowTimeout));
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

// A desktop without an accessibility bus (no at-spi2-core, or its bus gone): libatspi ends the
// process on the first call that needs the bus, so the program must not make one.
void ProgramTest::anUnreachableAccessibilityBusLeavesTheProgramRunning()
{
    SOVRI_REQUIRE_DESKTOP();
    Program program(home(), {QStringLiteral("AT_SPI_BUS_ADDRESS=unix:path=") + home() + QStringLiteral("/no-accessibility-bus")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QVERIFY(program.isRunning());
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

void ProgramTest::updateDialogAppearsAndEndsWithTheProgram()
{
    SOVRI_REQUIRE_DESKTOP();
    appcast::FeedRig feed;
    feed.answer = appcast::feed({appcast::release("121", "1.2.1")});
    SessionTwins twins;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home());
    auto app = std::make_unique<SovriApp>(twins.dependencies(), environment, *feed.controller);
    app->finishLaunching();
    // The teardown walks the dialog's items with accessibility events: the bridge is on, as it is
    // for the program on this desktop (once its first window has asked for it).
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(feed.controller->updateAvailable(), windowTimeout);

    app->checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(app->updateDialog() && app->updateDialog()->isExposed(), windowTimeout);
    const unsigned long dialog = app->updateDialog()->winId();
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(windowsOf(QCoreApplication::applicationPid(), QStringLiteral("Sovri")),
                                                 [&](const X11Client& client) { return client.window == dialog; }),
                             windowTimeout);
    QVERIFY(appcast::DialogView{app->updateDialog()}.shows("openReleasePageButton"));

    // A termination signal while the dialog is open: the program ends and takes the dialog along.
    QSignalSpy quit(app.get(), &SovriApp::quitRequested);
    app->requestQuitFor(SovriApp::QuitReason::terminationSignal);
    QTRY_COMPARE(quit.count(), 1);
    app.reset();
    QTest::qWait(50);
}

SOVRI_DESKTOP_TEST_MAIN(ProgramTest, sovri::HeadlessDesktop::Options{
                                         .x11 = true, .windowManager = true, .dbus = true, .atspi = true, .busActivation = false})
#include "tst_program.moc"
