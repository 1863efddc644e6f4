// Recording a shortcut with the live monitor on the headless X server: while it is recorded, the
// monitor holds no grab of the shortcut (another client can take it, so the keys reach the focused
// application) and its keys trigger nothing; once it ends, the monitor takes them again.
#include "app/session/AppSession.h"

#include "HeadlessDesktop.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "linux/hotkeys/GlobalHotkeyMonitor.h"
#include "tests/support/session/SessionFixture.h"

#include <QTest>

// Xlib last: its macros clash with names in the headers above.
#include "hotkeys/XTestKeyPoster.h"

namespace {

int lastXError = 0;

int recordXError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

// Whether a client of its own could grab the key with these modifiers on the root window now
// (no other client holds that grab); the grab is let go at once.
bool keyIsFree(quint8 keycode, unsigned int modifiers)
{
    Display* display = XOpenDisplay(nullptr);
    const auto previous = XSetErrorHandler(recordXError);
    lastXError = 0;
    XGrabKey(display, keycode, modifiers, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    const bool free = lastXError == 0;
    XUngrabKey(display, keycode, modifiers, DefaultRootWindow(display));
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return free;
}

}  // namespace

using namespace sovri;
using namespace std::chrono_literals;

class SessionLiveHotkeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SOVRI_REQUIRE_DESKTOP(); }

    void recordingReleasesTheShortcut()
    {
        SessionTwins twins;
        auto clock = std::make_shared<VirtualClock>();
        AppDependencies set = twins.dependencies();
        GlobalHotkeyMonitor::Options options;
        options.definitions = defaultHotkeys();
        set.hotkeys = std::make_shared<GlobalHotkeyMonitor>(std::move(options));
        AppSession session(set, false, AppSession::Environment(), clock);
        session.setMicrophonePermission(true);
        session.setAccessibilityPermission(true);
        // A pasted last result is what Ctrl+Alt+V sets off: the context capture says it came.
        session.setLastResult(QStringLiteral("上一次"));
        const auto triggers = [&] { return twins.log->count(QStringLiteral("context.captureCurrentContext()")); };
        session.startHotkeyMonitor(true);
        QVERIFY(session.isHotkeyMonitorStarted());

        XTestKeyPoster poster;
        const QList<quint8> pasteChord{XTestKeyPoster::controlL, XTestKeyPoster::altL, XTestKeyPoster::letterV};
        const unsigned int controlAlt = ControlMask | Mod1Mask;
        poster.chord(pasteChord);
        QTRY_COMPARE_WITH_TIMEOUT(triggers(), 1, 10000);
        QVERIFY(!keyIsFree(XTestKeyPoster::letterV, controlAlt));  // the monitor holds it

        QVERIFY(session.beginShortcutConfiguration());
        QVERIFY(!session.isHotkeyMonitorStarted());
        QVERIFY(keyIsFree(XTestKeyPoster::letterV, controlAlt));
        poster.chord(pasteChord);
        QTest::qWait(500);
        QCOMPARE(triggers(), 1);

        session.endShortcutConfiguration();
        QVERIFY(session.isHotkeyMonitorStarted());
        QVERIFY(!keyIsFree(XTestKeyPoster::letterV, controlAlt));
        poster.chord(pasteChord);
        QTRY_COMPARE_WITH_TIMEOUT(triggers(), 2, 10000);
        session.stopHotkeyMonitor();
    }
};

SOVRI_DESKTOP_TEST_MAIN(SessionLiveHotkeysTest, sovri::HeadlessDesktop::Options{.x11 = true, .dbus = true})
#include "tst_sessionlivehotkeys.moc"
