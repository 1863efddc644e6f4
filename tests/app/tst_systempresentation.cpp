/*
 * Checks, in a headless X session with its own bus, how the presentation picks a light or dark
 * palette, how it keeps a window in or out of the taskbar, and how a window is fitted to the
 * screen. The scheme cases change a value in a portal twin, wait until the monitor has taken it,
 * then compare the presentation's answer with the palette really in force. The window cases ask
 * the X server through xprop for states and frames. The palette belongs to the whole process, so
 * it is saved once and put back before each case.
 */
#include "app/platform/DesktopSystemPresentation.h"
#include "app/platform/WindowScreenFit.h"

#include "HeadlessDesktop.h"
#include "XdgPortalTwin.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QtTest>

using namespace sovri;
using Preference = XdgColorSchemeMonitor::Preference;
using Scheme = DesktopSystemPresentation::ColorScheme;

namespace {

// Runs the event loop for at most five seconds until the monitor has its answer. A timeout only
// warns and the monitor is still returned, so it is the caller's comparisons that fail.
std::unique_ptr<XdgColorSchemeMonitor> answeredMonitor()
{
    auto monitor = std::make_unique<XdgColorSchemeMonitor>();
    if (!QTest::qWaitFor([&] { return monitor->hasAnswered(); }, 5000))
        qWarning("the portal did not answer");
    return monitor;
}

// Derived from the palette in force, not from the presentation's own record, so comparing it with
// colorScheme() shows that the palette was really set.
Scheme applicationScheme() { return DesktopSystemPresentation::schemeOf(QGuiApplication::palette()); }

QString windowProperty(QWindow& window, const QString& name)
{
    QString output;
    // xprop is an X client of its own, so the text is what the server holds and not Qt's idea of
    // the window. winId() creates the native window if there is none yet.
    ChildProcess::run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), name},
                      std::chrono::seconds(5), &output);
    return output;
}

QString netWmState(QWindow& window) { return windowProperty(window, QStringLiteral("_NET_WM_STATE")); }

bool isFramed(QWindow& window)
{
    // xprop prints "NAME(TYPE) = values" for a property that is set and "not found." for one that
    // is not, so the equals sign alone tells whether the frame's extents are there yet.
    return windowProperty(window, QStringLiteral("_NET_FRAME_EXTENTS")).contains(u'=');
}

bool skipsTaskbar(QWindow& window)
{
    // Read once, so that both names are looked for in the same snapshot.
    const QString state = netWmState(window);
    return state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) && state.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER"));
}

// Not the opposite of skipsTaskbar(): a window with just one of the two states fails both. A
// window without the property counts as listed, which is why callers first wait for a sign that
// the window manager has done its work.
bool listed(QWindow& window)
{
    const QString state = netWmState(window);
    return !state.contains(QLatin1String("SKIP_TASKBAR")) && !state.contains(QLatin1String("SKIP_PAGER"));
}

// In milliseconds. An upper bound and not a pause: the waits poll and go on as soon as their
// condition holds.
constexpr int xTimeout = 5000;

// A main window shown after the presentation was told to keep it out of the taskbar.
struct TaskbarRig {
    // trayHost is captured by value because the presentation keeps the function after the
    // constructor's parameter is gone.
    explicit TaskbarRig(bool trayHost) : presentation([trayHost] { return trayHost; }, answeredMonitor())
    {
        window.resize(320, 200);
        presentation.setMainWindow(&window);
        // Chosen while the window is still unmapped, so the states have to be in place when the
        // window manager first reads them.
        presentation.setShowsInTaskbar(false);
        window.show();
    }

    // Declared before the window, so it is destroyed after it and is still alive while the window
    // goes.
    DesktopSystemPresentation presentation;
    QRasterWindow window;
};

}  // namespace

class SystemPresentationTest : public QObject {
    Q_OBJECT

    QPalette m_desktopPalette;

private slots:
    // Runs once, before the first init() and before a case has called setPalette(). Taken later,
    // it could hold a palette that a case had set.
    void initTestCase() { m_desktopPalette = QGuiApplication::palette(); }
    // Each case starts from the palette the desktop gave the program.
    void init() { QGuiApplication::setPalette(m_desktopPalette); }

    void settingValues_data();
    void settingValues();
    void systemFollowsThePortal();
    void noPreferenceFollowsThePalette_data();
    void noPreferenceFollowsThePalette();
    void hiddenFromTheTaskbarWithATray();
    void listedWithoutATray();
    void aWindowFitsTheScreenWithItsFrame_data();
    void aWindowFitsTheScreenWithItsFrame();
};

void SystemPresentationTest::settingValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<Preference>("preference");
    QTest::newRow("dark") << QVariant(1u) << Preference::dark;
    // Both wrappers have to be peeled off to reach the 2, as a portal's reply may nest one variant
    // in another.
    QTest::newRow("light in two variants") << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u))))
                                           << Preference::light;
    QTest::newRow("no preference") << QVariant::fromValue(QDBusVariant(0u)) << Preference::none;
    QTest::newRow("a signed number") << QVariant(1) << Preference::dark;
    QTest::newRow("out of range") << QVariant(7u) << Preference::none;
    // A QVariant would willingly convert this text to the number 1, so the row shows that the
    // value's type is checked before it is read.
    QTest::newRow("a text") << QVariant(QStringLiteral("1")) << Preference::none;
    QTest::newRow("nothing") << QVariant() << Preference::none;
}

void SystemPresentationTest::settingValues()
{
    QFETCH(QVariant, value);
    QFETCH(Preference, preference);
    QCOMPARE(XdgColorSchemeMonitor::preferenceFromValue(value), preference);
}

void SystemPresentationTest::systemFollowsThePortal()
{
    SOVRI_REQUIRE_DESKTOP();
    PortalTwin portal(1);
    std::unique_ptr<XdgColorSchemeMonitor> owned = answeredMonitor();
    // The presentation hears of a preference only through this monitor: once it has taken a
    // change, so has the presentation.
    XdgColorSchemeMonitor& monitor = *owned;
    // Moving the pointer leaves the monitor at the same address, so the reference taken above
    // stays valid for as long as the presentation lives.
    DesktopSystemPresentation presentation([] { return true; }, std::move(owned));
    // Connected before the first applyAppearance(), so that the first switch to dark is counted as
    // well.
    QSignalSpy reported(&presentation, &DesktopSystemPresentation::colorSchemeChanged);
    QSignalSpy heard(&monitor, &XdgColorSchemeMonitor::preferenceChanged);
    QCOMPARE(presentation.applyAppearance(AppAppearance::system), QStringLiteral("dark"));
    QCOMPARE(presentation.colorScheme(), Scheme::dark);
    QCOMPARE(applicationScheme(), Scheme::dark);
    // Compares a colour with the presentation's own dark palette; a palette that merely counts as
    // dark would not do.
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window), DesktopSystemPresentation::darkPalette().color(QPalette::Window));

    // Followed as the desktop changes; another setting of the same name is not ours.
    portal.change(2);
    QTRY_COMPARE(presentation.colorScheme(), Scheme::light);
    QCOMPARE(applicationScheme(), Scheme::light);
    portal.changeOther();
    portal.change(0);
    QTRY_COMPARE(monitor.preference(), Preference::none);
    // The two are 1 to 2 and 2 to 0. The other setting was sent between them, so had it been taken
    // for a preference it would show up here.
    QCOMPARE(heard.count(), 2);
    // No preference: the palette the desktop gave, a light one here.
    QCOMPARE(presentation.colorScheme(), Scheme::light);

    // A forced appearance ignores the desktop.
    QCOMPARE(presentation.applyAppearance(AppAppearance::light), QStringLiteral("light"));
    portal.change(1);
    // Waits on the monitor because the scheme must not move: a wait for light would pass at once,
    // before the change had even arrived.
    QTRY_COMPARE(monitor.preference(), Preference::dark);
    QCOMPARE(presentation.colorScheme(), Scheme::light);
    QCOMPARE(applicationScheme(), Scheme::light);
    presentation.applyAppearance(AppAppearance::dark);
    QCOMPARE(applicationScheme(), Scheme::dark);
    portal.change(2);
    QTRY_COMPARE(monitor.preference(), Preference::light);
    QCOMPARE(applicationScheme(), Scheme::dark);

    // Back to the system, which now prefers light.
    presentation.applyAppearance(AppAppearance::system);
    QCOMPARE(applicationScheme(), Scheme::light);
    // Every change of scheme was reported once.
    QStringList schemes;
    for (const QList<QVariant>& signal : reported)
        schemes.append(signal.constFirst().toString());
    // Traced: system at 1 gives dark, the change to 2 gives light; 0 and the forced light keep
    // light and report nothing; the forced dark reports, the change to 2 under it does not; back
    // to system gives light.
    QCOMPARE(schemes, (QStringList{QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("dark"),
                                   QStringLiteral("light")}));
}

void SystemPresentationTest::noPreferenceFollowsThePalette_data()
{
    QTest::addColumn<bool>("portalRuns");
    QTest::addColumn<bool>("darkDesktop");
    QTest::newRow("no preference, light desktop") << true << false;
    QTest::newRow("no preference, dark desktop") << true << true;
    QTest::newRow("no portal, dark desktop") << false << true;
}

void SystemPresentationTest::noPreferenceFollowsThePalette()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(bool, portalRuns);
    QFETCH(bool, darkDesktop);
    // Optional, so that the twin lives to the end of the case when there is one and is absent from
    // the bus otherwise.
    std::optional<PortalTwin> portal;
    if (portalRuns)
        portal.emplace(0);
    // The palette a dark desktop theme would have given the program.
    if (darkDesktop)
        QGuiApplication::setPalette(DesktopSystemPresentation::darkPalette());
    // The light rows rely on the session's own palette being light, as init() puts it back.
    const Scheme expected = darkDesktop ? Scheme::dark : Scheme::light;
    DesktopSystemPresentation presentation([] { return true; }, answeredMonitor());
    presentation.applyAppearance(AppAppearance::system);
    QCOMPARE(presentation.colorScheme(), expected);
    QCOMPARE(applicationScheme(), expected);
    // The opposite forced gives the other palette, and the system one brings the desktop's back.
    presentation.applyAppearance(darkDesktop ? AppAppearance::light : AppAppearance::dark);
    QVERIFY(applicationScheme() != expected);
    presentation.applyAppearance(AppAppearance::system);
    QCOMPARE(applicationScheme(), expected);
}

void SystemPresentationTest::hiddenFromTheTaskbarWithATray()
{
    SOVRI_REQUIRE_DESKTOP();
    // Set before the first map.
    TaskbarRig rig(true);
    QRasterWindow& window = rig.window;
    DesktopSystemPresentation& presentation = rig.presentation;
    QVERIFY(QTest::qWaitForWindowExposed(&window, xTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(skipsTaskbar(window), xTimeout);

    // Withdrawn and mapped again, it stays out.
    window.hide();
    // Waiting for the state to go makes the next check meaningful: a property left from the first
    // map would satisfy it before the window was mapped again.
    QTRY_VERIFY_WITH_TIMEOUT(!netWmState(window).contains(QLatin1String("SKIP_TASKBAR")), xTimeout);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, xTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(skipsTaskbar(window), xTimeout);

    // Changed while it shows.
    presentation.setShowsInTaskbar(true);
    QTRY_VERIFY_WITH_TIMEOUT(listed(window), xTimeout);
    presentation.setShowsInTaskbar(false);
    QTRY_VERIFY_WITH_TIMEOUT(skipsTaskbar(window), xTimeout);
}

void SystemPresentationTest::listedWithoutATray()
{
    SOVRI_REQUIRE_DESKTOP();
    // The rig asks for the window to be hidden here too; without a tray host the request must have
    // no effect.
    TaskbarRig rig(false);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window, xTimeout));
    // Once the window manager has framed the window, it has read the states it was mapped with.
    QTRY_VERIFY_WITH_TIMEOUT(isFramed(rig.window), xTimeout);
    QVERIFY2(listed(rig.window), qPrintable(netWmState(rig.window)));
}

void SystemPresentationTest::aWindowFitsTheScreenWithItsFrame_data()
{
    QTest::addColumn<QPoint>("placed");
    // (-1, -1) marks the row that never moves the window itself.
    QTest::newRow("placed by the window manager") << QPoint(-1, -1);
    // 70 plus a height of 750 is 820, past the bottom of an 800 pixel screen even without the
    // frame.
    QTest::newRow("moved low while hidden") << QPoint(100, 70);
}

// The main window's sizes on the session's 1280 by 800 screen, framed by openbox: inside the
// screen's available area, frame and all, at its first show and at a later one.
void SystemPresentationTest::aWindowFitsTheScreenWithItsFrame()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(QPoint, placed);
    QRasterWindow window;
    // Leaves room to give way: the asked height of 750 may shrink to 658 to make place for the
    // frame, but no further.
    window.setMinimumSize(QSize(988, 658));
    window.resize(1080, 750);
    WindowScreenFit::attach(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(isFramed(window), xTimeout);
    if (placed != QPoint(-1, -1)) {
        window.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isExposed(), xTimeout);
        window.setPosition(placed);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    const QRect available = window.screen()->availableGeometry();
    // A lambda, so that the message holds the numbers found after the wait and not those before
    // it.
    const auto where = [&] {
        const QRect frame = window.frameGeometry();
        return QStringLiteral("%1,%2 %3x%4 in %5x%6")
            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
            .arg(available.width()).arg(available.height());
    };
    // Until Qt knows the frame, its margins are zero and frameGeometry() equals the bare window,
    // which could pass without its title bar. The top margin rules that out.
    QTRY_VERIFY2_WITH_TIMEOUT(window.frameMargins().top() > 0 && available.contains(window.frameGeometry()),
                              qPrintable(where()), xTimeout);
    QVERIFY(window.width() >= 988 && window.height() >= 658);
}

// The window manager is needed as well as X, since it draws the frames and takes up the taskbar
// states that the cases read.
SOVRI_DESKTOP_TEST_MAIN(SystemPresentationTest,
                        sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true, .dbus = true})
#include "tst_systempresentation.moc"
