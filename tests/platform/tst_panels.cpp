/*
 * Tests the floating panels on a real X server with a window manager, judging them by what other
 * clients see and not only by what Qt believes. The test drives a FloatingPanelController through
 * Qt, while a second X connection, opened in initTestCase, sends fake pointer input and reads
 * focus, geometry, shapes and properties. Server and window manager act some time after a call
 * returns, so results that depend on them are polled for up to xTimeout, and a fixed wait comes
 * before checks that something has not happened. The frame arithmetic is also tested alone, on
 * invented screens.
 */
#include "HeadlessDesktop.h"
#include "linux/desktop/X11WindowDesktops.h"
#include "linux/desktop/X11WindowShape.h"
#include "linux/panels/FloatingPanelController.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRasterWindow>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <QPointer>

#include <memory>

// After Qt: the X11 headers define names Qt uses.
#include "tests/support/desktop/PressRecordingWindow.h"

using namespace sovri;
using Role = FloatingPanelController::Role;

// Lets a role be a column of the test data.
Q_DECLARE_METATYPE(Role)


class PanelTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    // A connection of the test's own: what other clients see of our windows.
    std::unique_ptr<Display, DisplayCloser> m_display;

    // A new item without a parent that counts its own presses in the "presses" property, so a test
    // can tell whether a click reached the panel's content. It does not depend on the local
    // component once created.
    QQuickItem* makeContent()
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nRectangle { property int presses: 0; color: \"navy\"\n"
                          "MouseArea { anchors.fill: parent; onPressed: parent.presses++ } }",
                          QUrl());
        return qobject_cast<QQuickItem*>(component.create());
    }

    // The focus as the server has it. Qt's focusWindow() only knows this application's windows and
    // learns of changes later.
    Window inputFocus() const
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display.get(), &focus, &revert);
        return focus;
    }
    // Takes root coordinates. The pointer is moved first, since a button event goes to whatever
    // lies under it. The last argument of the XTest calls is a delay in milliseconds, so
    // CurrentTime, which is 0, means at once.
    void click(QPoint at)
    {
        Display* d = m_display.get();
        XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        // Without the flush the requests could stay in Xlib's buffer while the test waits for
        // their effect.
        XFlush(d);
    }
    QRect serverGeometry(QWindow* window) const
    {
        Window root = None;
        Window child = None;
        int x = 0, y = 0, rootX = 0, rootY = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(m_display.get(), Window(window->winId()), &root, &x, &y, &width, &height, &border, &depth);
        // XGetGeometry gives a position relative to the parent, which is the window manager's
        // frame once the window is managed. Translating the window's own origin to the root gives
        // the place on the screen.
        XTranslateCoordinates(m_display.get(), Window(window->winId()), root, 0, 0, &rootX, &rootY, &child);
        return QRect(rootX, rootY, int(width), int(height));
    }
    // The part of the window that takes pointer input.
    static QRegion inputRegion(QQuickWindow* window)
    {
        QRegion region;
        // Joined into one region, as the same shape may be described by different lists of
        // rectangles.
        for (const QRect& rectangle : X11WindowShape::inputRectangles(window))
            region += rectangle;
        // Clipped to the window, so that a shape reaching beyond its edges compares equal to one
        // that ends there.
        return region & QRect(QPoint(0, 0), window->size());
    }
    // The window manager's frame copies the input shape a moment after it changes; clicks wait
    // for that.
    bool frameFollowsInputShape(QQuickWindow* window) const
    {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display.get(), Window(window->winId()), &root, &parent, &children, &count))
            return false;
        // Only the parent is of interest, but Xlib allocates the list of children all the same and
        // leaves it to the caller to free.
        if (children)
            XFree(children);
        int rectangles = 0, ordering = 0;
        // Asks for the shape of the parent, the frame that the window manager has put around the
        // window.
        XRectangle* native = XShapeGetRectangles(m_display.get(), parent, ShapeInput, &rectangles, &ordering);
        QRegion frame;
        for (int i = 0; i < rectangles; ++i)
            frame += QRect(native[i].x, native[i].y, native[i].width, native[i].height);
        if (native)
            XFree(native);
        // Both regions are compared in the window's coordinates, which presumes a frame whose
        // origin is that of the window, that is, one without a border.
        return (frame & QRect(QPoint(0, 0), window->size())) == inputRegion(window);
    }
    // A 32-bit property of the window (atoms or cardinals), as other clients read it.
    QList<unsigned long> cardinals(QWindow* window, const char* name, Atom type) const
    {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        QList<unsigned long> values;
        // Reads up to 1024 items of 32 bits. A property that is absent or of another type leaves
        // the list empty.
        if (XGetWindowProperty(m_display.get(), Window(window->winId()), XInternAtom(m_display.get(), name, False), 0,
                               1024, False, type, &actual, &format, &count, &remaining, &data) == Success && data) {
            // Xlib hands 32-bit items over in longs, sign-extended.
            const auto* items = reinterpret_cast<const long*>(data);
            // An all-ones item arrives as -1 in a 64-bit long; the mask brings it back to
            // 0xFFFFFFFF, so it compares equal to the expected value.
            for (unsigned long i = 0; actual == type && format == 32 && i < count; ++i)
                values.append(static_cast<unsigned long>(items[i]) & 0xFFFFFFFFul);
            XFree(data);
        }
        return values;
    }
    // Map, unmap and reparent notifications of the window since the last call.
    QList<int> structureEvents()
    {
        // The round trip makes sure that events caused by earlier requests of this connection are
        // in the queue before it is read. Nothing is reported for a window until
        // StructureNotifyMask has been selected on it, and events of other types are dropped.
        XSync(m_display.get(), False);
        QList<int> types;
        while (XPending(m_display.get())) {
            XEvent event;
            XNextEvent(m_display.get(), &event);
            if (event.type == MapNotify || event.type == UnmapNotify || event.type == ReparentNotify)
                types.append(event.type);
        }
        return types;
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        // The helpers use winId() as an X window number, which only holds on this platform.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // A null name opens the display given by DISPLAY, the same session Qt is connected to.
        m_display.reset(XOpenDisplay(nullptr));
        QVERIFY(m_display);
        QVERIFY(X11WindowShape::isAvailable());
    }

    void theHudLeavesFocusAloneAndLetsClicksThroughOutsideItsRectangle()
    {
        SOVRI_REQUIRE_DESKTOP();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Under the panel's place, but not screen-sized: openbox would stack an undecorated
        // screen-sized window as a full-screen one, above every other layer.
        PressRecordingWindow target;
        // Without decorations the visible window is exactly its geometry, with no title bar to
        // catch a click.
        target.setFlags(Qt::FramelessWindowHint);
        target.setGeometry(screen.adjusted(0, 0, 0, -10));
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target, xTimeout));
        // The focus is where the user works; whether openbox hands it to a new window on a busy
        // machine is not what this tests, so the test puts it there itself.
        XSetInputFocus(m_display.get(), Window(target.winId()), RevertToParent, CurrentTime);
        XFlush(m_display.get());
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), Window(target.winId()), xTimeout);

        // The panel is placed on the pointer's screen, so the pointer is put at a known point
        // first, and the test waits until Qt knows of it.
        XTestFakeMotionEvent(m_display.get(), -1, 100, 100, CurrentTime);
        XFlush(m_display.get());
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(100, 100), xTimeout);

        FloatingPanelController hud(Role::passiveHUD);
        QQuickItem* content = makeContent();
        // The panel is 560 by 120 and the card in it 480 by 40, with 18 below it: the card starts
        // at x = (560 - 480) / 2 = 40 and y = 120 - 18 - 40 = 62. The last two arguments are the
        // interaction and the animation, both off.
        hud.show(content, {560, 120}, QSizeF(480, 40), 18, false, false);
        QQuickWindow* panel = hud.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel, xTimeout));
        // Selected only once the panel is up; the call after it empties the queue, so the check at
        // the end of the test sees only what happens from here on.
        XSelectInput(m_display.get(), Window(panel->winId()), StructureNotifyMask);
        structureEvents();

        // Bottom centre of the pointer's screen, above the target, which keeps the focus.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // On a free area of 1280 by 800 at the origin this would be x = 360 and y = 680.
        const QRect expected(area.x() + (area.width() - 560) / 2, area.y() + area.height() - 120, 560, 120);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(panel), expected, xTimeout);
        // Focus that is going to be taken is taken with a delay; checked at once, the test would
        // pass before that could happen.
        QTest::qWait(200);
        QCOMPARE(inputFocus(), Window(target.winId()));
        QCOMPARE(QGuiApplication::focusWindow(), &target);

        // Not interactive: no input shape at all; a click on the card reaches the target.
        QVERIFY(inputRegion(panel).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(frameFollowsInputShape(panel), xTimeout);
        // The card in screen coordinates, from the 40 and 62 worked out above.
        const QRect card(expected.x() + 40, expected.y() + 62, 480, 40);
        click(card.center());
        QTRY_COMPARE_WITH_TIMEOUT(target.presses, QList<QPoint>{card.center()}, xTimeout);
        QCOMPARE(content->property("presses").toInt(), 0);

        // Interactive: the card takes clicks, the rest of the panel still lets them through.
        hud.show(content, {560, 120}, QSizeF(480, 40), 18, true, false);
        // The panel's own shape is right as soon as show() returns; only the frame's copy has to
        // be waited for before a click.
        QCOMPARE(inputRegion(panel), QRegion(40, 62, 480, 40));
        QTRY_VERIFY_WITH_TIMEOUT(frameFollowsInputShape(panel), xTimeout);
        click(card.center());
        QTRY_COMPARE_WITH_TIMEOUT(content->property("presses").toInt(), 1, xTimeout);
        // 10 by 10 into the panel lies left of and above the card, so this press belongs to the
        // target.
        const QPoint outside(expected.x() + 10, expected.y() + 10);
        click(outside);
        // The second press at the target: the click on the interactive card in between did not
        // reach it.
        QTRY_COMPARE_WITH_TIMEOUT(target.presses.size(), 2, xTimeout);
        QCOMPARE(target.presses.last(), outside);
        QCOMPARE(content->property("presses").toInt(), 1);

        // Interaction can be withdrawn from a panel that is showing; the next click goes to the
        // target as its third and the content's count stays at 1.
        hud.show(content, {560, 120}, QSizeF(480, 40), 18, false, false);
        QVERIFY(inputRegion(panel).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(frameFollowsInputShape(panel), xTimeout);
        click(card.center());
        QTRY_COMPARE_WITH_TIMEOUT(target.presses.size(), 3, xTimeout);
        QCOMPARE(content->property("presses").toInt(), 1);

        // Through all of it: focus never moved and the panel was never remapped.
        QTest::qWait(100);
        QCOMPARE(inputFocus(), Window(target.winId()));
        // Had the change of interaction hidden and shown the window again, an unmap and a map
        // would be listed here.
        QCOMPARE(structureEvents(), QList<int>());
        QVERIFY(panel->isVisible());

        hud.hide(false);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), xTimeout);
        QCOMPARE(inputFocus(), Window(target.winId()));
    }

    // The window is never shown in this test, so the properties read back were set by the calls
    // themselves and not by a window manager.
    void aWindowIsMarkedForEveryDesktopBeforeItsMap()
    {
        SOVRI_REQUIRE_DESKTOP();
        QRasterWindow window;
        window.setFlags(Qt::WindowStaysOnTopHint);
        QVERIFY(X11WindowDesktops::setOnAllDesktops(&window));
        QVERIFY(X11WindowDesktops::setOnAllDesktops(&window));  // once is enough, twice is harmless
        const QList<unsigned long> states = cardinals(&window, "_NET_WM_STATE", XA_ATOM);
        // Counted and not compared as a whole list, because other states may stand beside it. A
        // second mark appended by the second call would give 2.
        QCOMPARE(states.count(XInternAtom(m_display.get(), "_NET_WM_STATE_STICKY", False)), 1);
        // 0xFFFFFFFF is the desktop number that the window manager conventions reserve for all
        // desktops.
        QCOMPARE(cardinals(&window, "_NET_WM_DESKTOP", XA_CARDINAL), QList<unsigned long>{0xFFFFFFFF});
    }

    // openbox knows no sticky state: it keeps a window on every desktop by its desktop number,
    // which it writes back once it manages the window.
    void bothRolesShowOnEveryDesktop_data()
    {
        QTest::addColumn<Role>("role");
        QTest::newRow("hud") << Role::passiveHUD;
        QTest::newRow("card") << Role::interactiveCard;
    }
    void bothRolesShowOnEveryDesktop()
    {
        SOVRI_REQUIRE_DESKTOP();
        QFETCH(Role, role);
        FloatingPanelController controller(role);
        QQuickItem* content = makeContent();
        const QList<unsigned long> everyDesktop{0xFFFFFFFF};
        controller.show(content, {300, 100}, std::nullopt, 0, true, false);
        QQuickWindow* panel = controller.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel, xTimeout));
        // Polled, because the window manager may write the property only after the window is
        // exposed.
        QTRY_COMPARE_WITH_TIMEOUT(cardinals(panel, "_NET_WM_DESKTOP", XA_CARDINAL), everyDesktop, xTimeout);
        // Withdrawn and shown again, it is marked again.
        controller.hide(false);
        // A window manager may remove the desktop number from a withdrawn window, so the mark of
        // the first show cannot be relied on for the second.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), xTimeout);
        controller.show(content, {300, 100}, std::nullopt, 0, true, false);
        QVERIFY(QTest::qWaitForWindowExposed(panel, xTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(cardinals(panel, "_NET_WM_DESKTOP", XA_CARDINAL), everyDesktop, xTimeout);
        controller.close();
    }

    void theBoundingShapeIsSetAndReset()
    {
        SOVRI_REQUIRE_DESKTOP();
        FloatingPanelController hud(Role::passiveHUD);
        hud.show(makeContent(), {200, 100}, std::nullopt, 0, true, false);
        QQuickWindow* panel = hud.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel, xTimeout));
        // The shape is compared with the window's full size further down, so the size has to have
        // settled on the server first.
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(panel).size(), QSize(200, 100), xTimeout);
        // Together the two rectangles cover 200 by 100 except for a 10 by 10 square at each
        // corner.
        const QList<QRect> rounded{QRect(10, 0, 180, 100), QRect(0, 10, 200, 80)};
        QVERIFY(X11WindowShape::setBoundingRectangles(panel, rounded));
        // The server keeps the region in bands of its own.
        const auto region = [](const QList<QRect>& rectangles) {
            // Compared as regions: these two rectangles can come back as three bands, of 10, 80
            // and 10 rows, that cover the same area.
            QRegion r;
            for (const QRect& rectangle : rectangles)
                r += rectangle;
            return r;
        };
        QCOMPARE(region(X11WindowShape::boundingRectangles(panel)), region(rounded));
        QVERIFY(X11WindowShape::resetBounding(panel));
        // After the reset the shape is the whole window again, as a single rectangle.
        QCOMPARE(X11WindowShape::boundingRectangles(panel), QList<QRect>{QRect(0, 0, 200, 100)});
        hud.close();
        // Closing gives up the window, unlike hiding, after which panel() can still be asked
        // whether it is visible.
        QVERIFY(!hud.panel());
    }

    void aFadeOutDoesNotHideAPanelShownAgain()
    {
        SOVRI_REQUIRE_DESKTOP();
        FloatingPanelController hud(Role::passiveHUD);
        QQuickItem* content = makeContent();
        hud.show(content, {200, 100}, std::nullopt, 0, true, false);
        QVERIFY(QTest::qWaitForWindowExposed(hud.panel(), xTimeout));
        // The fade is started and overtaken by the next call before the event loop has run.
        hud.hide(true);
        hud.show(content, {200, 100}, std::nullopt, 0, true, false);
        // Gives an old fade the time to reach its end, where it would hide the panel.
        QTest::qWait(300);
        QVERIFY(hud.panel()->isVisible());
        // The opacity has to be restored too, or the panel would stay visible but partly faded.
        QCOMPARE(hud.panel()->opacity(), 1.0);
    }

    void theCardTakesTheFocusAndIgnoresTinyResizes()
    {
        SOVRI_REQUIRE_DESKTOP();
        FloatingPanelController card(Role::interactiveCard);
        // 500 is asked for, but the checks below expect 800: the card's width is fixed and only
        // the height follows the content.
        card.show(makeContent(), {500, 300}, std::nullopt, 0, true, false);
        QQuickWindow* panel = card.panel();
        QVERIFY(QTest::qWaitForWindowActive(panel, xTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), panel, xTimeout);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // bottom() of a QRect is the last row inside it, so 1 is added to get the edge; the card
        // ends 20 above that. On a free area of 1280 by 800 at the origin, x is 240 and y is 480.
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(panel), QRect(area.x() + (area.width() - 800) / 2, area.bottom() + 1 - 20 - 300, 800, 300), xTimeout);

        // A change of 0.4 in height is ignored, so rounding in the content's layout does not move
        // the window about.
        card.resize({500, 300.4}, false);
        QCOMPARE(panel->size(), QSize(800, 300));
        card.resize({500, 200}, false);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(panel).size(), QSize(800, 200), xTimeout);

        // Animated, it ends at the bottom-centre frame of the new size, content included.
        card.resize({500, 400}, true);
        const QRect grown(area.x() + (area.width() - 800) / 2, area.bottom() + 1 - 20 - 400, 800, 400);
        // First Qt's geometry and then the server's, as the second follows the first.
        QTRY_COMPARE_WITH_TIMEOUT(panel->geometry(), grown, xTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(panel), grown, xTimeout);
        // The content has to be given the panel's size as well; otherwise the window would grow
        // around an item of the old height.
        QCOMPARE(panel->contentItem()->childItems().constFirst()->size(), QSizeF(800, 400));
        card.close();
    }

    void updateReplacesTheContentAndShowsANewPanel()
    {
        SOVRI_REQUIRE_DESKTOP();
        FloatingPanelController hud(Role::passiveHUD);
        // A QPointer turns null when its item is deleted, which is how the release of the content
        // is observed below.
        QPointer<QQuickItem> first = makeContent();
        // With no panel yet, update() makes one and shows it, interactive and faded in.
        hud.update(first, {300, 100});
        QVERIFY(QTest::qWaitForWindowExposed(hud.panel(), xTimeout));
        QVERIFY(hud.allowsInteraction());
        QTRY_COMPARE_WITH_TIMEOUT(hud.panel()->opacity(), 1.0, xTimeout);  // faded in

        QPointer<QQuickItem> second = makeContent();
        hud.update(second, {300, 100});
        QTRY_VERIFY_WITH_TIMEOUT(!first, xTimeout);  // the replaced content is released
        QCOMPARE(second->parentItem(), hud.panel()->contentItem());
        // A later show keeps the content that update installed.
        hud.show(second, {300, 100}, std::nullopt, 0, false, false);
        QCOMPARE(second->parentItem(), hud.panel()->contentItem());
        hud.close();
        QVERIFY(!hud.panel());
    }

    void panelFrame_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<std::optional<QPointF>>("anchor");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("frame");
        // Two screens side by side; the second has a panel of 40 at its bottom.
        QTest::newRow("pointer on the first") << Role::passiveHUD << std::optional<QPointF>() << QPoint(10, 10)
                                              << QRect(360, 680, 560, 120);
        // x is 1280 + (1920 - 560) / 2 = 1960. y is 1040 - 120 = 920, counted from the free area
        // and not from the full height of 1080.
        QTest::newRow("pointer on the second") << Role::passiveHUD << std::optional<QPointF>() << QPoint(1500, 10)
                                               << QRect(1280 + 680, 1040 - 120, 560, 120);
        // The anchor lies on the second screen and the pointer on the first; the frame is on the
        // second.
        QTest::newRow("anchor wins over the pointer") << Role::passiveHUD << std::optional(QPointF(1300, 5))
                                                      << QPoint(10, 10) << QRect(1280 + 680, 920, 560, 120);
        QTest::newRow("an anchor on no screen: the pointer") << Role::passiveHUD << std::optional(QPointF(-50, -50))
                                                             << QPoint(1500, 10) << QRect(1960, 920, 560, 120);
        // Neither point is on a screen, so the index passed as the last argument decides, here the
        // second screen.
        QTest::newRow("neither: the fallback") << Role::passiveHUD << std::optional<QPointF>() << QPoint(-5, -5)
                                               << QRect(1960, 920, 560, 120);
        // 800 - 20 - 120 = 660. The width stays 560, because the fixed width of the card is
        // applied by panelSize and not here.
        QTest::newRow("the card sits 20 higher") << Role::interactiveCard << std::optional<QPointF>() << QPoint(10, 10)
                                                 << QRect(360, 660, 560, 120);
    }
    void panelFrame()
    {
        QFETCH(Role, role);
        QFETCH(std::optional<QPointF>, anchor);
        QFETCH(QPoint, pointer);
        // Invented screens suffice, as the function gets everything it needs as arguments; this
        // test therefore runs without a desktop. The two lists go by the same index.
        const QList<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
        const QList<QRect> available{QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1040)};
        QTEST(FloatingPanelController::panelFrame(role, {560, 120}, screens, available, anchor, pointer, 1), "frame");
    }

    void theCardIsEightHundredWideAndFitsTheScreen()
    {
        SOVRI_REQUIRE_DESKTOP();
        FloatingPanelController card(Role::interactiveCard);
        const int height = QGuiApplication::primaryScreen()->availableGeometry().height();
        // The height is cut to 40 less than the free area; with the card 20 above the bottom, 20
        // remain above it. A lower card keeps its height, and the HUD's size is passed through
        // unchanged.
        QCOMPARE(card.panelSize({500, 2000}), QSizeF(800, height - 40));
        QCOMPARE(card.panelSize({500, 100}), QSizeF(800, 100));
        QCOMPARE(FloatingPanelController(Role::passiveHUD).panelSize({500, 2000}), QSizeF(500, 2000));
    }
};

// The window manager is needed for the frames, the focus and the desktop numbers that these tests
// look at.
SOVRI_DESKTOP_TEST_MAIN(PanelTest, sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true})
#include "tst_panels.moc"
