// Text delivery into native Wayland windows under KWin run headless: the capture names the focused
// native window through KWin's window management, the deliverer pastes through data-control and
// KWin's fake input (granted by a desktop file naming this program), the user's clipboard comes
// back, and the tray panel follows a switch between native windows. This process is an X client of
// a session X server of its own, as the program is one of XWayland, and reads the targets' fields
// over that session's accessibility bus.

#include "HeadlessDesktop.h"
#include "KWinSession.h"
#include "SideChannelChecks.h"
#include "tests/wayland/KdeTargets.h"
#include "tests/wayland/LiveNativeDelivery.h"
#include "tests/wayland/PanelFollowsNativeWindows.h"

#include <QGuiApplication>
#include <QTest>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

constexpr int waitMs = 15000;
// The KWin socket by its whole path: the desktop session gives this process a runtime folder of
// its own.
QByteArray kwinSocket;

}  // namespace

class KdeDeliveryTest : public QObject {
    Q_OBJECT

private:
    LiveNativeDelivery m_live;

    // Serves the user's copy for the case whose target copies nothing (the GTK one).
    std::unique_ptr<TargetWindow> m_copier;

    std::unique_ptr<TargetWindow> startTarget(const QString& field = u"line"_s,
                                              TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt)
    {
        return startKdeTarget(*m_live.wayland.windows, {u"--field"_s, field}, toolkit);
    }
    // The user's copy, made in a Qt window, before `toolkit`'s target with `field` takes the focus.
    std::unique_ptr<TargetWindow> startTargetAfterCopy(const QString& field, TargetWindow::Toolkit toolkit,
                                                       const QByteArray& plain, const QByteArray& rich)
    {
        if (toolkit == TargetWindow::Toolkit::qt) {
            auto target = startTarget(field);
            return target && userCopies(*target, plain, rich) ? std::move(target) : nullptr;
        }
        m_copier = startTarget();
        if (!m_copier || !userCopies(*m_copier, plain, rich))
            return nullptr;
        return startTarget(field, toolkit);
    }
    bool userCopies(TargetWindow& target, const QByteArray& plain, const QByteArray& rich)
    {
        return userCopiesInKdeTarget(*m_live.wayland.windows, target, plain, rich);
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_KWIN();
        SOVRI_REQUIRE_DESKTOP();
        QVERIFY(installTargetDesktopEntry(HeadlessDesktop::current()->folder() + u"/data"_s));
        QVERIFY(installGtkTargetDesktopEntry(HeadlessDesktop::current()->folder() + u"/data"_s));
        if (const QString failure = m_live.start(DesktopShortcutKind::kde); !failure.isEmpty())
            QFAIL(qPrintable(failure));
        const WaylandSideChannel::Globals globals = m_live.wayland.channel->globals();
        QVERIFY(globals.dataControl && globals.fakeInput && globals.windowManagement);
    }
    void cleanup()
    {
        m_copier.reset();
    }
    void cleanupTestCase()
    {
        m_live.stop();
    }

    void deliveryReachesTheNativeFieldAndUndoes_data()
    {
        QTest::addColumn<TargetWindow::Toolkit>("toolkit");
        QTest::addColumn<QString>("id");
        // GTK 3's entry has no undo of its own: Ctrl+Z does nothing there.
        QTest::addColumn<bool>("undoes");
        QTest::newRow("Qt line edit") << TargetWindow::Toolkit::qt << u"app.sovri.testtarget"_s << true;
        QTest::newRow("GTK entry") << TargetWindow::Toolkit::gtk << u"app.sovri.testgtk"_s << false;
    }
    // Named by its desktop file; the text after the field's text; both types of the user's
    // clipboard back byte for byte; then the receipt's undo in the native field.
    void deliveryReachesTheNativeFieldAndUndoes()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(QString, id);
        QFETCH(bool, undoes);
        const QByteArray rich("\x00\x01\xfe\xff binary", 11);
        auto target = startTargetAfterCopy(u"line"_s, toolkit, "seeded text", rich);
        QVERIFY(target);
        const CapturedContext context = captureFocusIn(*m_live.capture, *target);
        QCOMPARE(context.processIdentifier, target->pid());
        QCOMPARE(context.bundleIdentifier, id);
        const auto result = m_live.deliver(u"会议 moved 🙂"_s, context);
        QVERIFY2(result.value, qPrintable(deliveryFailureText(result.error)));
        QCOMPARE(target->value(), u"会议 moved 🙂"_s);
        sidechannel::verifyUserClipboard("seeded text", rich);
        QVERIFY(result.value->canUndo());
        if (!undoes)
            return;
        const auto undone = settle(m_live.deliverer->undo(*result.value));
        QVERIFY2(!undone.error, qPrintable(deliveryFailureText(undone.error)));
        QTRY_COMPARE(target->value(), QString());
    }

    void passwordFieldGetsNothing_data() { toolkitRows(); }
    // The capture sees the password field, and the deliverer neither types there nor touches the
    // user's clipboard.
    void passwordFieldGetsNothing()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        auto target = startTargetAfterCopy(u"password"_s, toolkit, "kept", QByteArray("\0", 1));
        QVERIFY(target);
        m_live.verifySecureFieldGetsNothing(*target, "kept", QByteArray("\0", 1));
    }

    // The current-focus route brings the captured native window back first (KWin's activation).
    void capturedWindowIsBroughtBack()
    {
        auto first = startTarget();
        QVERIFY(first);
        const CapturedContext context = captureFocusIn(*m_live.capture, *first);
        auto second = startTarget();
        QVERIFY(second);
        m_live.verifyCapturedWindowIsBroughtBack(*first, context, *second);
    }

    // A switch between them reaches the panel from the window states KWin sends.
    void panelFollowsNativeSwitches()
    {
        auto first = startTarget();
        QVERIFY(first);
        auto second = startTarget();
        QVERIFY(second);
        verifyPanelFollowsNativeSwitches(*first, *second, [&](const TargetWindow& target) {
            return focusKdeTarget(*m_live.wayland.windows, target.pid());
        });
    }
};

// KWin first (it sets this process's environment to its session), then the desktop session, whose
// bus carries the accessibility bus this process and the targets use.
int main(int argc, char* argv[])
{
    sovri::KWinSession kwin;
    if (!kwin.start())
        qWarning("headless KWin: %s", qPrintable(kwin.failure()));
    kwinSocket = kwin.socketPath().toUtf8();
    sovri::HeadlessDesktop desktop(sovri::HeadlessDesktop::Options{.x11 = true, .dbus = true, .atspi = true});
    if (!desktop.start())
        qWarning("headless desktop: %s", qPrintable(desktop.failure()));
    qputenv("WAYLAND_DISPLAY", kwinSocket);
    QGuiApplication application(argc, argv);
    KdeDeliveryTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_kdedelivery.moc"
