// The sovri program itself in the headless desktop session: a second launch, two fixture runs side
// by side, the termination signal, the closed main window with and without a tray, a tray host
// that comes after the program, the window shortcuts, a shortcut recorded in the settings window,
// the taskbar presence and the colours the desktop's portal asks for, all seen from outside as the
// window manager and a screen reader see them.
// The update dialog needs a feed, which only a release build names: the program object runs in
// this process over a feed on this machine, with the desktop's accessibility on.
// Before Qt: glib's headers use `signals` as a name.
#include <atspi/atspi.h>

#include "XdgPortalTwin.h"
#include "tests/app/AppcastFixture.h"
#include "tests/app/CloseRequest.h"
#include "tests/app/HelperWindow.h"
#include "tests/app/StatusNotifierWatcherTwin.h"
#include "tests/app/TrayMenu.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/platform/QuickRendererChoice.h"

#include "HeadlessDesktop.h"
#include "linux/accessibility/AtSpiWorker.h"
#include "linux/desktop/X11ClientList.h"

#include <QAccessible>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QQuickStyle>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "linux/x11/X11Desktop.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <csignal>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sys/prctl.h>

using namespace sovri;
using namespace Qt::StringLiterals;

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

    void start(const QStringList& arguments = {}) { m_process.start(QStringLiteral(SOVRI_BINARY), arguments); }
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

// The main window is the one titled "Sovri" that the window manager lists (hidden windows it does
// not list).
std::optional<X11Client> mainWindowOf(qint64 pid)
{
    // The tray panel bears the same title; it is a tool window, the main window a normal one.
    for (const X11Client& client : windowsOf(pid, QStringLiteral("Sovri")))
        if (client.isNormalWindow)
            return client;
    return std::nullopt;
}

QString windowProperty(unsigned long window, const QString& name)
{
    QString output;
    ChildProcess::run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name},
                      std::chrono::seconds(5), &output);
    return output;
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

// As a user's click with the first button at `at` on the screen, through XTest.
void clickAt(QPoint at)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, qint16(at.x()), qint16(at.y()), 0);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// X key codes of the evdev numbering.
constexpr quint8 controlKey = 37, altKey = 64, commaKey = 59, qKey = 24, kKey = 45;

// The accessible names shown under the program's application in the accessibility tree; the first
// node named `press` (given) gets its first action done.
struct AccessibleWalk {
    QStringList names;
    bool pressed = false;
};

void walkAccessible(AtspiAccessible* node, int depth, const QString& press, AccessibleWalk& walk)
{
    if (!node || depth > 40)
        return;
    // What is on screen only: a hidden tab's items are in the tree too.
    if (depth > 0) {
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        if (states)
            g_object_unref(states);
        if (!showing)
            return;
    }
    GError* error = nullptr;
    if (gchar* name = atspi_accessible_get_name(node, &error)) {
        const QString text = QString::fromUtf8(name);
        g_free(name);
        if (!text.isEmpty())
            walk.names.append(text);
        if (!walk.pressed && !press.isEmpty() && text == press) {
            if (AtspiAction* action = atspi_accessible_get_action_iface(node)) {
                // The press action by name: a checkable button lists its toggle first.
                const gint actions = atspi_action_get_n_actions(action, &error);
                g_clear_error(&error);
                for (gint i = 0; i < actions && !walk.pressed; ++i) {
                    gchar* actionName = atspi_action_get_action_name(action, i, &error);
                    g_clear_error(&error);
                    if (actionName && (qstrcmp(actionName, "press") == 0 || qstrcmp(actionName, "Press") == 0))
                        walk.pressed = atspi_action_do_action(action, i, &error);
                    g_free(actionName);
                }
                g_object_unref(action);
            }
        }
    }
    g_clear_error(&error);
    const gint count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        g_clear_error(&error);
        walkAccessible(child, depth + 1, press, walk);
        if (child)
            g_object_unref(child);
    }
}

AccessibleWalk accessibleTreeOf(qint64 pid, const QString& press = QString())
{
    AccessibleWalk walk;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (application && qint64(atspi_accessible_get_process_id(application, &error)) == pid)
            walkAccessible(application, 0, press, walk);
        g_clear_error(&error);
        if (application)
            g_object_unref(application);
    }
    g_object_unref(desktop);
    return walk;
}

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

std::optional<QRect> geometryOf(unsigned long window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_window_t(window)), nullptr);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, xcb_window_t(window)), nullptr);
    std::optional<QRect> frame;
    if (geometry && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        frame = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    free(geometry);
    free(attributes);
    xcb_disconnect(connection);
    return frame;
}

// The program's tray panel while it is mapped: its window titled "Sovri", 328 wide.
std::optional<unsigned long> panelOf(qint64 pid)
{
    for (const X11Client& client : windowsOf(pid, QStringLiteral("Sovri"))) {
        if (const auto frame = geometryOf(client.window); frame && frame->width() == 328)
            return client.window;
    }
    return std::nullopt;
}

// The first button below `node` named `name`; null when there is none
// (yet). The caller unrefs it.
AtspiAccessible* findActionable(AtspiAccessible* node, const QString& name, int depth = 0)
{
    if (!node || depth > 40)
        return nullptr;
    gchar* own = atspi_accessible_get_name(node, nullptr);
    const bool named = own && QString::fromUtf8(own) == name;
    g_free(own);
    // The button itself, not its label of the same text.
    if (named && atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_PUSH_BUTTON) {
        if (AtspiAction* action = atspi_accessible_get_action_iface(node)) {
            const bool acts = atspi_action_get_n_actions(action, nullptr) > 0;
            g_object_unref(action);
            if (acts)
                return static_cast<AtspiAccessible*>(g_object_ref(node));
        }
    }
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        AtspiAccessible* found = findActionable(child, name, depth + 1);
        if (child)
            g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

// The control named `name` in the tray panel of the program of `pid`, as the desktop's
// accessibility tree shows it.
AtspiAccessible* accessibleOf(qint64 pid, const QString& name)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && !found; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        // Only in the panel's window (328 wide): the main window may name a control alike.
        const gint windows = application && atspi_accessible_get_process_id(application, nullptr) == guint(pid)
            ? atspi_accessible_get_child_count(application, nullptr) : 0;
        for (gint w = 0; w < windows && !found; ++w) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(application, w, nullptr);
            AtspiComponent* component = window ? atspi_accessible_get_component_iface(window) : nullptr;
            AtspiRect* extents = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
            if (extents && extents->width == 328)
                found = findActionable(window, name);
            g_free(extents);
            if (component)
                g_object_unref(component);
            if (window)
                g_object_unref(window);
        }
        if (application)
            g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

// Clicks the control named `name` of the program's tray panel where the accessibility tree
// places it on the screen.
bool press(qint64 pid, const QString& name)
{
    AtspiAccessible* accessible = accessibleOf(pid, name);
    if (!accessible)
        return false;
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
    AtspiRect* extents = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
    const bool found = extents && extents->width > 0 && extents->height > 0;
    if (found)
        clickAt(QPoint(extents->x + extents->width / 2, extents->y + extents->height / 2));
    g_free(extents);
    if (component)
        g_object_unref(component);
    g_object_unref(accessible);
    return found;
}

std::optional<unsigned long> activeWindow()
{
    if (const auto window = X11Desktop::shared().activeWindow())
        return *window;
    return std::nullopt;
}

bool sovriNameIsTaken()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("app.sovri.mac"));
}

// As a screen reader reads the program: the names of every element of its application in the
// accessibility tree; the first element `pressable` picks (by name and role) is pressed through its
// first action.
struct AccessibleReading {
    QStringList names;
    bool pressed = false;
    // The centre of the picked element on the screen, when it has no action to press.
    std::optional<QPoint> unpressedCentre;
};
using AccessiblePick = std::function<bool(const QString& name, AtspiRole role)>;

void readAccessible(AtspiAccessible* node, const AccessiblePick& pressable, AccessibleReading& reading, int depth)
{
    if (depth > 48)
        return;
    gchar* name = atspi_accessible_get_name(node, nullptr);
    const QString text = QString::fromUtf8(name ? name : "");
    g_free(name);
    reading.names.append(text);
    if (pressable && !reading.pressed && !reading.unpressedCentre && pressable(text, atspi_accessible_get_role(node, nullptr))) {
        if (AtspiAction* action = atspi_accessible_get_action_iface(node)) {
            // The press action; a focusable element lists "SetFocus" before it.
            int press = 0;
            const int actions = atspi_action_get_n_actions(action, nullptr);
            for (int i = 0; i < actions; ++i) {
                gchar* actionName = atspi_action_get_action_name(action, i, nullptr);
                if (actionName && QString::fromUtf8(actionName).compare(QStringLiteral("press"), Qt::CaseInsensitive) == 0)
                    press = i;
                g_free(actionName);
            }
            reading.pressed = atspi_action_do_action(action, press, nullptr);
            g_object_unref(action);
        }
        if (!reading.pressed) {
            if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
                if (AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                    reading.unpressedCentre = QPoint(box->x + box->width / 2, box->y + box->height / 2);
                    g_free(box);
                }
                g_object_unref(component);
            }
        }
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
            readAccessible(child, pressable, reading, depth + 1);
            g_object_unref(child);
        }
    }
}

AccessibleReading readProgram(qint64 pid, const AccessiblePick& pressable)
{
    AccessibleReading reading;
    std::promise<void> done;
    AtSpiWorker::shared().postDetached([&] {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int count = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
        for (int i = 0; i < count; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application)
                continue;
            if (atspi_accessible_get_process_id(application, nullptr) == guint(pid))
                readAccessible(application, pressable, reading, 0);
            g_object_unref(application);
        }
        if (desktop)
            g_object_unref(desktop);
        done.set_value();
    });
    done.get_future().wait();
    return reading;
}

// Presses the first element named `press` with one of `pressRoles`, when a name is given.
AccessibleReading readProgram(qint64 pid, const QString& press = {}, QList<AtspiRole> pressRoles = {ATSPI_ROLE_PUSH_BUTTON})
{
    if (press.isEmpty())
        return readProgram(pid, AccessiblePick());
    return readProgram(pid, [press, pressRoles](const QString& name, AtspiRole role) {
        return name == press && pressRoles.contains(role);
    });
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
    void launchActionsReachTheProgram();
    void closingTheMainWindow_data();
    void closingTheMainWindow();
    void aTrayHostThatComesLaterGetsTheItem();
    void windowShortcutsOpenSettingsAndQuit();
    void settingsTabsAreReachedThroughAccessibility();
    void aShortcutRecordedInTheSettingsIsStored();
    void theMainWindowReadsThroughAccessibility();
    void theHistoryPageReadsThroughAccessibility();
    void theDictionaryAndTonesPagesThroughAccessibility();
    void theFirstLaunchShowsTheGuide();
    void fixtureRunsGoSideBySide();
    void taskbarPresence_data();
    void taskbarPresence();
    void darkDesktopGivesDarkWindows();
    void anUnreachableAccessibilityBusLeavesTheProgramRunning();
    void withoutAGpuTheWindowsDrawInSoftware();
    void updateDialogAppearsAndEndsWithTheProgram();
    void trayPanelActsOnTheApplicationTheUserCameFrom();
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

// The action argument: a first launch performs its own once started, a later one hands its action
// to the running program and ends.
void ProgramTest::launchActionsReachTheProgram()
{
    SOVRI_REQUIRE_DESKTOP();
    Program first(home());
    first.start({QStringLiteral("--action"), QStringLiteral("settings")});
    QTRY_VERIFY_WITH_TIMEOUT(showsSettings(first.pid()), windowTimeout);
    QVERIFY(sovriNameIsTaken());

    Program second(home());
    second.start({QStringLiteral("--action"), QStringLiteral("quit")});
    QCOMPARE(second.waitForExit(10000), std::optional<int>(0));
    QCOMPARE(first.waitForExit(windowTimeout), std::optional<int>(0));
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

// Ctrl+, opens the settings on the general tab, which the accessibility tree shows; the
// intelligence tab is reached from its tab button there.
void ProgramTest::settingsTabsAreReachedThroughAccessibility()
{
    SOVRI_REQUIRE_DESKTOP();
    atspi_init();
    Program program(home(), {QStringLiteral("SOVRI_FIXTURE_MODE=1"), QStringLiteral("SOVRI_FIXTURE_LANGUAGE=zh-Hans")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QVERIFY(QTest::qWaitFor([&] {
        pressKeys({controlKey, commaKey});
        QTest::qWait(300);
        return showsSettings(program.pid());
    }, windowTimeout));
    AccessibleWalk walk;
    QVERIFY2(QTest::qWaitFor([&] {
        walk = accessibleTreeOf(program.pid());
        return walk.names.contains(u"听写语言") && walk.names.contains(u"重新检查权限") == false
            && walk.names.contains(u"录音时降低其他声音");
    }, windowTimeout), qPrintable(walk.names.join(u", ")));
    QVERIFY(walk.names.contains(u"智能"));
    QVERIFY(!walk.names.contains(u"选择智能处理模式"));
    QVERIFY(accessibleTreeOf(program.pid(), QStringLiteral("智能")).pressed);
    QVERIFY2(QTest::qWaitFor([&] {
        walk = accessibleTreeOf(program.pid());
        return walk.names.contains(u"选择智能处理模式");
    }, windowTimeout), qPrintable(walk.names.join(u", ")));
    program.terminate();
    QVERIFY(program.waitForExit(20000).has_value());
}

// A real data folder: the tray menu's "设置" maps the settings window; on "快捷键" (a checkable tab
// button, a check box to the tree), dictation's add button opens the sheet, which records
// Ctrl+Alt+K posted through XTest; "保存" writes it into the preferences document. Each is pressed
// through its accessible action, as a screen reader does.
void ProgramTest::aShortcutRecordedInTheSettingsIsStored()
{
    SOVRI_REQUIRE_DESKTOP();
    QVERIFY(AtSpiWorker::shared().connected());
    StatusNotifierWatcherTwin trayHost;
    writePreferences(R"({"hasCompletedOnboarding":true})");
    const QString preferencesPath = home() + QStringLiteral("/xdg_data_home/app.sovri.mac/preferences.json");
    Program program(home(), {QStringLiteral("LC_ALL=zh_CN.UTF-8"), QStringLiteral("LANGUAGE=")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!trayHost.items().isEmpty(), windowTimeout);
    const QString item = trayHost.items().constFirst().section(u'/', 0, 0);
    QVERIFY(QTest::qWaitFor([&] { return traymenu::clickMenuItem(item, traymenu::menuItems(item), QStringLiteral("设置")); },
                            windowTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(showsSettings(program.pid()), windowTimeout);
    QVERIFY(QTest::qWaitFor([&] { return readProgram(program.pid(), QStringLiteral("快捷键"), {ATSPI_ROLE_CHECK_BOX}).pressed; },
                            windowTimeout));
    QVERIFY(QTest::qWaitFor([&] { return readProgram(program.pid(), QStringLiteral("为听写添加快捷键")).pressed; }, windowTimeout));
    // The sheet's recorder, recording: its detection button reads "停止检测".
    QStringList names;
    QVERIFY2(QTest::qWaitFor([&] { return (names = readProgram(program.pid()).names).contains(QStringLiteral("停止检测")); },
                             windowTimeout),
             qPrintable(names.join(u'|')));
    // Keys go to the focused window: posted again, and "保存" (pressable once a shortcut is
    // recorded) pressed again, until the settings window has them and the document holds them.
    const unsigned long settings = windowsOf(program.pid(), QStringLiteral("设置")).constFirst().window;
    const auto stored = [&] {
        QFile file(preferencesPath);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Ctrl+Alt+K");
    };
    QVERIFY(QTest::qWaitFor([&] {
        if (activeWindow() != settings)
            X11Desktop::shared().activate(quint32(settings));
        pressKeys({controlKey, altKey, kKey});
        QTest::qWait(300);
        readProgram(program.pid(), QStringLiteral("保存"));
        return QTest::qWaitFor(stored, 1000);
    }, windowTimeout));
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

// The fixture's main window as a screen reader meets it: the four destinations and the week
// chart; the sidebar's gear, pressed through its action, opens the settings window.
void ProgramTest::theMainWindowReadsThroughAccessibility()
{
    SOVRI_REQUIRE_DESKTOP();
    QVERIFY(AtSpiWorker::shared().connected());
    Program program(home(), {QStringLiteral("SOVRI_FIXTURE_MODE=1"), QStringLiteral("SOVRI_FIXTURE_LANGUAGE=zh-Hans")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    const auto complete = [](const QStringList& names) {
        for (const char* row : {"首页", "历史", "词典", "应用语气"})
            if (!names.contains(QString::fromUtf8(row)))
                return false;
        return std::ranges::any_of(names, [](const QString& name) { return name.startsWith(QStringLiteral("近 7 天字数，")); });
    };
    QStringList names;
    QVERIFY2(QTest::qWaitFor([&] { return complete(names = readProgram(program.pid()).names); }, windowTimeout),
             qPrintable(names.join(u'|')));
    QVERIFY(!showsSettings(program.pid()));
    QVERIFY(readProgram(program.pid(), QStringLiteral("设置")).pressed);
    QTRY_VERIFY_WITH_TIMEOUT(showsSettings(program.pid()), windowTimeout);
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

// The history page as a screen reader reaches it: the sidebar's "历史" pressed shows the page with
// its search field; a row pressed through its action shows its entry in the detail pane. (Qt 6.4
// gives a list item no action: the sidebar's row is then clicked where the tree places it.)
void ProgramTest::theHistoryPageReadsThroughAccessibility()
{
    SOVRI_REQUIRE_DESKTOP();
    QVERIFY(AtSpiWorker::shared().connected());
    Program program(home(), {QStringLiteral("SOVRI_FIXTURE_MODE=1"), QStringLiteral("SOVRI_FIXTURE_LANGUAGE=zh-Hans")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QStringList names;
    QVERIFY(QTest::qWaitFor([&] {
        const AccessibleReading reading = readProgram(program.pid(), [](const QString& name, AtspiRole role) {
            return name == QStringLiteral("历史") && role == ATSPI_ROLE_LIST_ITEM;
        });
        if (!reading.pressed && reading.unpressedCentre)
            clickAt(*reading.unpressedCentre);
        return reading.pressed || reading.unpressedCentre;
    }, windowTimeout));
    QVERIFY2(QTest::qWaitFor([&] { return (names = readProgram(program.pid(), AccessiblePick()).names).contains(QStringLiteral("搜索历史")); },
                             windowTimeout),
             qPrintable(names.join(u'|')));
    // The detail's summary of the fixture's translation, shown once its row is pressed.
    const auto showsTranslation = [](const QStringList& all) {
        return std::ranges::any_of(all, [](const QString& name) {
            return name.startsWith(QStringLiteral("今天 ")) && name.contains(QStringLiteral(" · 翻译 · "));
        });
    };
    QVERIFY(!showsTranslation(names));
    QVERIFY(readProgram(program.pid(), [](const QString& name, AtspiRole role) {
                return role == ATSPI_ROLE_PUSH_BUTTON && name.startsWith(QStringLiteral("Want to grab dinner tonight?"));
            }).pressed);
    const bool shown = QTest::qWaitFor([&] { return showsTranslation(names = readProgram(program.pid(), AccessiblePick()).names); },
                                       windowTimeout);
    if (!shown)
        qWarning().noquote() << names.join(u'|');
    QVERIFY(shown);
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

// A real data folder: the sidebar's "词典" shows the stored entry, whose deletion leaves the
// dictionary file without it; "应用语气" and its add button list a desktop entry of XDG_DATA_DIRS.
void ProgramTest::theDictionaryAndTonesPagesThroughAccessibility()
{
    SOVRI_REQUIRE_DESKTOP();
    QVERIFY(AtSpiWorker::shared().connected());
    writePreferences(R"({"hasCompletedOnboarding":true})");
    const QString dictionaryPath = home() + QStringLiteral("/xdg_data_home/app.sovri.mac/dictionary.json");
    {
        QFile file(dictionaryPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([{"createdAt":"2026-01-02T03:04:05Z","id":"5B2E1D0C-3F4A-4B6C-8D7E-9F0A1B2C3D4E",)"
                   R"("phrase":"qiwu-term","replacement":"Qiwu","source":"manual","updatedAt":"2026-01-02T03:04:05Z",)"
                   R"("useCount":0}])");
    }
    const QString applications = home() + QStringLiteral("/data-dirs/applications");
    QVERIFY(QDir().mkpath(applications));
    {
        QFile entry(applications + QStringLiteral("/org.example.Quill.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Quill Notes\nExec=true\n");
    }
    Program program(home(), {QStringLiteral("LC_ALL=zh_CN.UTF-8"), QStringLiteral("LANGUAGE="),
                             QStringLiteral("XDG_DATA_DIRS=") + home() + QStringLiteral("/data-dirs")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    const QList<AtspiRole> rows{ATSPI_ROLE_LIST_ITEM};
    QVERIFY(QTest::qWaitFor([&] { return readProgram(program.pid(), QStringLiteral("词典"), rows).pressed; },
                            windowTimeout));
    QStringList names;
    QVERIFY2(QTest::qWaitFor([&] { return (names = readProgram(program.pid()).names).contains(QStringLiteral("qiwu-term")); },
                             windowTimeout),
             qPrintable(names.join(u'|')));
    // The row's menu, its "删除", and the confirmation's "删除".
    QVERIFY(readProgram(program.pid(), QStringLiteral("qiwu-term"), {ATSPI_ROLE_TABLE_CELL}).pressed);
    QVERIFY(QTest::qWaitFor([&] {
        return readProgram(program.pid(), QStringLiteral("删除"), {ATSPI_ROLE_MENU_ITEM}).pressed;
    }, windowTimeout));
    QVERIFY2(QTest::qWaitFor([&] {
        return (names = readProgram(program.pid()).names).contains(QStringLiteral("删除这个词语？"))
            && readProgram(program.pid(), QStringLiteral("删除")).pressed;
    }, windowTimeout), qPrintable(names.join(u'|')));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile file(dictionaryPath);
            return file.open(QIODevice::ReadOnly) && !file.readAll().contains("qiwu-term");
        }(),
        windowTimeout);

    QVERIFY(readProgram(program.pid(), QStringLiteral("应用语气"), rows).pressed);
    QVERIFY(QTest::qWaitFor([&] { return readProgram(program.pid(), QStringLiteral("添加应用")).pressed; }, windowTimeout));
    QVERIFY2(QTest::qWaitFor([&] { return (names = readProgram(program.pid()).names).contains(QStringLiteral("Quill Notes")); },
                             windowTimeout),
             qPrintable(names.join(u'|')));
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

// A first launch over an empty home shows the guide's privacy step in the window's tree; its
// confirmation and "继续", pressed through their actions, leave the next step saved.
void ProgramTest::theFirstLaunchShowsTheGuide()
{
    SOVRI_REQUIRE_DESKTOP();
    QVERIFY(AtSpiWorker::shared().connected());
    Program program(home(), {QStringLiteral("LC_ALL=zh_CN.UTF-8"), QStringLiteral("LANGUAGE=")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QStringList names;
    QVERIFY2(QTest::qWaitFor([&] {
        names = readProgram(program.pid()).names;
        // The content under the guide is out of the tree.
        return names.contains(u"选择数据保存方式"_s) && names.contains(u"关闭引导"_s)
            && names.contains(u"确认这些设置"_s) && !names.contains(u"首页"_s);
    }, windowTimeout), qPrintable(names.join(u'|')));
    // "继续" stays off until the confirmation.
    QVERIFY(readProgram(program.pid(), u"确认这些设置"_s).pressed);
    QVERIFY(readProgram(program.pid(), u"继续"_s).pressed);
    const QString path = home() + QStringLiteral("/xdg_data_home/app.sovri.mac/preferences.json");
    const auto savedStep = [&]() -> QJsonValue {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(u"onboardingStepIndex"_s);
    };
    QTRY_COMPARE_WITH_TIMEOUT(savedStep(), QJsonValue(1), windowTimeout);
    QVERIFY2(QTest::qWaitFor([&] { return (names = readProgram(program.pid()).names).contains(u"准备本机听写"_s); },
                             windowTimeout),
             qPrintable(names.join(u'|')));
    program.terminate();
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

// Left to choose its renderer, the program draws in software where OpenGL could only be Mesa's
// rasteriser (as in this session): the rasteriser and its compiler are never loaded.
void ProgramTest::withoutAGpuTheWindowsDrawInSoftware()
{
    SOVRI_REQUIRE_DESKTOP();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    if (QuickRendererChoice::choose(environment) != QuickRendererChoice::Renderer::software)
        QSKIP("this machine has a GPU, which keeps OpenGL");
    Program program(home(), {QStringLiteral("QT_QUICK_BACKEND=")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    // Once a frame is drawn: into the shared-memory image of a software window, or by Mesa.
    const QString maps = QStringLiteral("/proc/%1/maps").arg(program.pid());
    const auto mapped = [&] {
        QFile file(maps);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto drawn = [](const QByteArray& text) {
        return text.contains("memfd:xorg") || text.contains("SYSV") || text.contains("swrast_dri")
               || text.contains("libgallium");
    };
    QTRY_VERIFY_WITH_TIMEOUT(drawn(mapped()), windowTimeout);
    const QByteArray text = mapped();
    for (const char* rasteriser : {"swrast_dri", "libgallium", "libLLVM"})
        QVERIFY2(!text.contains(rasteriser), rasteriser);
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

// The tray panel of the fixture run: opened by the tray's Activate, 328 wide, its controls in the
// accessibility tree; a start gives the focus back to the last normal application the user had
// in front (not to a tool kept off the taskbar); a click elsewhere closes it; "打开 Sovri" brings
// back the main window.
void ProgramTest::trayPanelActsOnTheApplicationTheUserCameFrom()
{
    SOVRI_REQUIRE_DESKTOP();
    atspi_init();
    StatusNotifierWatcherTwin trayHost;
    HelperWindow editor(QStringLiteral("Helper editor"), QStringLiteral("normal"), QRect(700, 380, 320, 200));
    HelperWindow palette(QStringLiteral("Helper palette"), QStringLiteral("utility"), QRect(700, 100, 200, 150));
    Program program(home(), {QStringLiteral("SOVRI_FIXTURE_MODE=1"), QStringLiteral("SOVRI_FIXTURE_LANGUAGE=zh-Hans")});
    program.start();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!trayHost.items().isEmpty(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(editor.window() && palette.window(), windowTimeout);
    const QString item = trayHost.items().constFirst();
    const auto openPanel = [&] {
        QDBusMessage message = QDBusMessage::createMethodCall(item.section(u'/', 0, 0), QStringLiteral("/StatusNotifierItem"),
                                                              QStringLiteral("org.kde.StatusNotifierItem"),
                                                              QStringLiteral("Activate"));
        message.setArguments({0, 0});
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    };
    // The user works in the editor, then in the palette; each activation, once the window
    // manager has made it, reaches the program.
    for (const unsigned long window : {*editor.window(), *palette.window()}) {
        QVERIFY(QTest::qWaitFor([&] {
            X11Desktop::shared().activate(quint32(window));
            QTest::qWait(200);
            return activeWindow() == window;
        }, windowTimeout));
    }
    QTest::qWait(300);

    QVERIFY(openPanel());
    QTRY_VERIFY_WITH_TIMEOUT(panelOf(program.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(accessibleOf(program.pid(), QStringLiteral("听写")) != nullptr, windowTimeout);
    // The panel in front, a start goes to the editor: it is activated, the panel closes.
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow() == panelOf(program.pid()), windowTimeout);
    QVERIFY(press(program.pid(), QStringLiteral("听写")));
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow() == editor.window(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!panelOf(program.pid()), windowTimeout);

    // A click outside closes the panel.
    QTest::qWait(500);
    QVERIFY(openPanel());
    QTRY_VERIFY_WITH_TIMEOUT(panelOf(program.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow() == panelOf(program.pid()), windowTimeout);
    clickAt(QPoint(860, 480));
    QTRY_VERIFY_WITH_TIMEOUT(!panelOf(program.pid()), windowTimeout);

    // "打开 Sovri" maps the main window again once it was closed.
    const unsigned long main = mainWindowOf(program.pid())->window;
    QVERIFY(QTest::qWaitFor([&] {
        askToClose(main);
        QTest::qWait(500);
        return !mainWindowOf(program.pid());
    }, windowTimeout));
    QVERIFY(openPanel());
    QTRY_VERIFY_WITH_TIMEOUT(panelOf(program.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(accessibleOf(program.pid(), QStringLiteral("打开 Sovri")) != nullptr, windowTimeout);
    QVERIFY(press(program.pid(), QStringLiteral("打开 Sovri")));
    QTRY_VERIFY_WITH_TIMEOUT(mainWindowOf(program.pid()).has_value(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!panelOf(program.pid()), windowTimeout);
    program.terminate();
    QCOMPARE(program.waitForExit(10000), std::optional<int>(0));
}

SOVRI_DESKTOP_TEST_MAIN(ProgramTest, sovri::HeadlessDesktop::Options{
                                         .x11 = true, .windowManager = true, .dbus = true, .atspi = true, .busActivation = false})
#include "tst_program.moc"
