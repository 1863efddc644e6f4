// Text delivery into native Wayland windows under KWin run headless: the capture names the focused
// native window through KWin's window management, the deliverer pastes through data-control and
// KWin's fake input (granted by a desktop file naming this program), the user's clipboard comes
// back, and the tray panel follows a switch between native windows. This process is an X client of
// a session X server of its own, as the program is one of XWayland, and reads the targets' fields
// over that session's accessibility bus.

#include "HeadlessDesktop.h"
#include "KWinSession.h"
#include "SideChannelChecks.h"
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

    std::unique_ptr<TargetWindow> startTarget()
    {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "wayland");
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
        auto target = std::make_unique<TargetWindow>(QStringList{u"--field"_s, u"line"_s});
        qputenv("QT_QPA_PLATFORM", platform);
        if (!target->ready() || !focus(target->pid()))
            return nullptr;
        return target;
    }
    bool focus(qint32 pid)
    {
        return spinUntil(
            [&] {
                if (const auto active = m_live.wayland.windows->active(); active && active->processIdentifier == pid)
                    return true;
                m_live.wayland.windows->activate(pid, std::nullopt);
                return false;
            },
            waitMs);
    }
    // The user copies in `target` (KWin takes the selection of the focused window).
    bool userCopies(TargetWindow& target, const QByteArray& plain, const QByteArray& rich)
    {
        return focus(target.pid()) && target.command("copy " + plain.toHex() + ' ' + rich.toHex()) == "ok"
               && spinUntil([&] { return sidechannel::wlPaste({u"-n"_s, u"-t"_s, u"text/plain"_s}) == plain; },
                            waitMs);
    }
private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_KWIN();
        SOVRI_REQUIRE_DESKTOP();
        QVERIFY(installTargetDesktopEntry(HeadlessDesktop::current()->folder() + u"/data"_s));
        if (const QString failure = m_live.start(DesktopShortcutKind::kde); !failure.isEmpty())
            QFAIL(qPrintable(failure));
        const WaylandSideChannel::Globals globals = m_live.wayland.channel->globals();
        QVERIFY(globals.dataControl && globals.fakeInput && globals.windowManagement);
    }
    void cleanupTestCase()
    {
        m_live.stop();
    }

    // Named by its desktop file; the text after the field's text; both types of the user's
    // clipboard back byte for byte; then the receipt's undo in the native field.
    void deliveryReachesTheNativeFieldAndUndoes()
    {
        auto target = startTarget();
        QVERIFY(target);
        const QByteArray rich("\x00\x01\xfe\xff binary", 11);
        QVERIFY(userCopies(*target, "seeded text", rich));
        const CapturedContext context = captureFocusIn(*m_live.capture, *target);
        QCOMPARE(context.processIdentifier, target->pid());
        QCOMPARE(context.bundleIdentifier, u"app.sovri.testtarget"_s);
        const auto result = m_live.deliver(u"会议 moved 🙂"_s, context);
        QVERIFY2(result.value, qPrintable(deliveryFailureText(result.error)));
        QCOMPARE(target->value(), u"会议 moved 🙂"_s);
        QTRY_COMPARE(sidechannel::wlPaste({u"-n"_s, u"-t"_s, u"text/plain"_s}), QByteArray("seeded text"));
        QCOMPARE(sidechannel::wlPaste({u"-n"_s, u"-t"_s, u"application/x-sovri-test"_s}), rich);
        const auto undone = settle(m_live.deliverer->undo(*result.value));
        QVERIFY2(!undone.error, qPrintable(deliveryFailureText(undone.error)));
        QTRY_COMPARE(target->value(), QString());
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
        verifyPanelFollowsNativeSwitches(*first, *second, [&](const TargetWindow& target) { return focus(target.pid()); });
    }
};

// KWin first (it sets this process's environment to its session), then the desktop session, whose
// bus carries the accessibility bus this process and the targets use.
int main(int argc, char* argv[])
{
    sovri::KWinSession kwin;
    if (!kwin.start())
        qWarning("headless KWin: %s", qPrintable(kwin.failure()));
    for (const QString& entry : kwin.environment()) {
        if (entry.startsWith(u"XDG_RUNTIME_DIR="_s))
            kwinSocket = (entry.mid(16) + u'/' + kwin.socketName()).toUtf8();
    }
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
