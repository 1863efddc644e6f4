// The shortcut monitor on a real X server (Xvfb), with keys posted through XTest.

#include "linux/hotkeys/GlobalHotkeyMonitor.h"
#include "linux/hotkeys/LinuxSecureInputProbe.h"
#include "linux/input/XTestKeystrokePoster.h"

#include "HeadlessDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QTest>

#include <atomic>
#include <mutex>

#include "XTestKeyPoster.h"

using namespace sovri;
using namespace std::chrono_literals;

namespace {

constexpr int settleMs = 3000;

// What the handler received, from the monitor's thread.
class TriggerLog {
public:
    GlobalHotkeyMonitor::Handler handler()
    {
        return [this](const HotkeyTrigger& trigger) {
            std::lock_guard lock(m_mutex);
            m_triggers.append(trigger);
        };
    }
    QList<HotkeyTrigger> triggers() const
    {
        std::lock_guard lock(m_mutex);
        return m_triggers;
    }
    qsizetype count() const { return triggers().size(); }
    QStringList actions() const
    {
        QStringList result;
        for (const HotkeyTrigger& trigger : triggers())
            result.append(json::caseName(trigger.action()) + QLatin1Char(' ') + json::caseName(trigger.phase()));
        return result;
    }

private:
    mutable std::mutex m_mutex;
    QList<HotkeyTrigger> m_triggers;
};

// A mapped window with the input focus that counts the key presses reaching it.
class FocusedWindow {
public:
    FocusedWindow() : m_display(XOpenDisplay(nullptr))
    {
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        for (XEvent event; XWindowEvent(m_display, m_window, StructureNotifyMask, &event), event.type != MapNotify;) {
        }
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~FocusedWindow()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

    // Key codes of the presses received since the last call.
    QList<quint8> presses()
    {
        XSync(m_display, False);
        QList<quint8> keys;
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress)
                keys.append(quint8(event.xkey.keycode));
        }
        return keys;
    }

private:
    Display* m_display;
    Window m_window;
};

HotkeyDefinition definition(HotkeyAction action, std::optional<qint64> keyCode, quint64 modifiers,
                            ShortcutActivation activation)
{
    return {action, keyCode, modifiers, false, activation, QStringLiteral("test")};
}

const HotkeyDefinition controlV =
    definition(HotkeyAction::pasteLastResult, 9, ModifierFlag::control, ShortcutActivation::toggle);

QList<QString> hotkeyWarnings;
QtMessageHandler previousHandler = nullptr;

void captureHotkeyWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("app.sovri.mac.hotkeys"))
        hotkeyWarnings.append(message);
    previousHandler(type, context, message);
}

}  // namespace

class GlobalHotkeyMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        previousHandler = qInstallMessageHandler(captureHotkeyWarnings);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Ctrl alone, toggle: one began when the key goes up.
    void defaultDictationGesture()
    {
        GlobalHotkeyMonitor monitor;
        TriggerLog log;
        monitor.start(log.handler());
        XTestKeyPoster poster;
        const auto beforePress = std::chrono::steady_clock::now();
        poster.press(XTestKeyPoster::controlL);
        QTest::qWait(50);
        QCOMPARE(log.count(), 0);
        poster.release(XTestKeyPoster::controlL);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("dictate began")}, settleMs);
        const HotkeyTrigger trigger = log.triggers().first();
        QCOMPARE(trigger.activation(), ShortcutActivation::toggle);
        // The press's reading, taken on the monitor's thread when it handled the press (how long
        // after the press that is depends on the machine's load; the gesture machine's tests pin
        // the exact instant).
        QVERIFY(trigger.pressedAt().has_value());
        QVERIFY(*trigger.pressedAt() >= beforePress);
        QVERIFY(*trigger.pressedAt() <= std::chrono::steady_clock::now());
    }

    void controlShiftHold()
    {
        GlobalHotkeyMonitor::Options options;
        options.definitions = {definition(HotkeyAction::translate, std::nullopt,
                                          ModifierFlag::control | ModifierFlag::shift, ShortcutActivation::hold)};
        GlobalHotkeyMonitor monitor(options);
        TriggerLog log;
        monitor.start(log.handler());
        XTestKeyPoster poster;
        poster.press(XTestKeyPoster::controlR);
        poster.press(XTestKeyPoster::shiftL);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("translate began")}, settleMs);
        QCOMPARE(log.triggers().first().activation(), ShortcutActivation::hold);
        poster.release(XTestKeyPoster::shiftL);
        poster.release(XTestKeyPoster::controlR);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(),
                                  (QStringList{QStringLiteral("translate began"), QStringLiteral("translate ended")}),
                                  settleMs);
    }

    // Ctrl+Alt+V of the default list is taken from the focused window; its modifiers and other
    // keys still reach it.
    void grabbedCombinationNeverReachesTheWindow()
    {
        GlobalHotkeyMonitor monitor;
        TriggerLog log;
        monitor.start(log.handler());
        FocusedWindow window;
        XTestKeyPoster poster;
        poster.chord({XTestKeyPoster::controlL, XTestKeyPoster::altL, XTestKeyPoster::letterV});
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("pasteLastResult began")}, settleMs);
        QCOMPARE(window.presses(), (QList<quint8>{XTestKeyPoster::controlL, XTestKeyPoster::altL}));
        poster.chord({XTestKeyPoster::letterV});
        QCOMPARE(window.presses(), QList<quint8>{XTestKeyPoster::letterV});
        QCOMPARE(log.count(), 1);
    }

    // The delivery's paste keystroke (a registered poster) passes untouched; the same Ctrl+V from
    // any other client fires.
    void ownInjectedKeysTriggerNothing()
    {
        GlobalHotkeyMonitor::Options options;
        options.definitions = {controlV, definition(HotkeyAction::dictate, 0, ModifierFlag::control,
                                                    ShortcutActivation::toggle)};
        GlobalHotkeyMonitor monitor(options);
        TriggerLog log;
        monitor.start(log.handler());
        XTestKeyPoster other;
        XTestKeystrokePoster own;

        other.chord({XTestKeyPoster::controlL, XTestKeyPoster::letterV});
        QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, settleMs);
        QVERIFY(own.post({KeyChord::paste(false), KeyChord::paste(false)}));
        // Posts are ordered at the server: once Ctrl+A is seen, our own keys before it were too.
        other.chord({XTestKeyPoster::controlL, XTestKeyPoster::letterA});
        QTRY_COMPARE_WITH_TIMEOUT(log.count(), 2, settleMs);
        QCOMPARE(log.actions(), (QStringList{QStringLiteral("pasteLastResult began"), QStringLiteral("dictate began")}));
    }

    // The secure probe stands for a focused password field or a locked screen: one cancel, no
    // matching, and the grabbed combination goes to the focused window.
    void secureInputStopsMatching()
    {
        std::atomic<bool> secure = false;
        GlobalHotkeyMonitor::Options options;
        options.secureInputCheck = [&secure] { return secure.load(); };
        GlobalHotkeyMonitor monitor(options);
        TriggerLog log;
        monitor.start(log.handler());
        FocusedWindow window;
        XTestKeyPoster poster;

        secure = true;
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("cancel began")}, settleMs);
        poster.chord({XTestKeyPoster::controlL});
        poster.chord({XTestKeyPoster::controlL, XTestKeyPoster::altL, XTestKeyPoster::letterV});
        QTest::qWait(200);
        QCOMPARE(log.count(), 1);
        QVERIFY(window.presses().contains(XTestKeyPoster::letterV));

        secure = false;
        QTest::qWait(200);
        poster.chord({XTestKeyPoster::controlL});
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(),
                                  (QStringList{QStringLiteral("cancel began"), QStringLiteral("dictate began")}),
                                  settleMs);
        poster.chord({XTestKeyPoster::controlL, XTestKeyPoster::altL, XTestKeyPoster::letterV});
        QTRY_COMPARE_WITH_TIMEOUT(log.count(), 3, settleMs);
        QVERIFY(!window.presses().contains(XTestKeyPoster::letterV));
    }

    // A locked screen, as the session's screensaver announces it, stops matching too.
    void screenLockStopsMatching()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        LinuxSecureInputProbe probe([] { return false; }, bus, QDBusConnection(QStringLiteral("no system bus")));
        GlobalHotkeyMonitor::Options options;
        options.secureInputCheck = [&probe] { return probe.isSecure(); };
        GlobalHotkeyMonitor monitor(options);
        TriggerLog log;
        monitor.start(log.handler());
        XTestKeyPoster poster;
        const auto announce = [&bus](bool active) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                             QStringLiteral("org.freedesktop.ScreenSaver"),
                                                             QStringLiteral("ActiveChanged"));
            signal << active;
            return bus.send(signal);
        };

        QVERIFY(announce(true));
        QTRY_VERIFY_WITH_TIMEOUT(probe.screenLocked(), settleMs);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("cancel began")}, settleMs);
        poster.chord({XTestKeyPoster::controlL});
        QTest::qWait(200);
        QCOMPARE(log.count(), 1);

        QVERIFY(announce(false));
        QTRY_VERIFY_WITH_TIMEOUT(!probe.screenLocked(), settleMs);
        QTest::qWait(200);
        poster.chord({XTestKeyPoster::controlL});
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(),
                                  (QStringList{QStringLiteral("cancel began"), QStringLiteral("dictate began")}),
                                  settleMs);
    }

    // The server drops the monitor's connections: a gesture under way is cancelled, and the
    // monitor observes again on new connections.
    void lostConnectionRebuildsTheObserver()
    {
        GlobalHotkeyMonitor::Options options;
        options.definitions = {definition(HotkeyAction::dictate, std::nullopt, ModifierFlag::control,
                                          ShortcutActivation::hold)};
        GlobalHotkeyMonitor monitor(options);
        TriggerLog log;
        monitor.start(log.handler());
        XTestKeyPoster poster;
        poster.press(XTestKeyPoster::controlL);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("dictate began")}, settleMs);

        const QList<quint32> before = monitor.connectionIds();
        QCOMPARE(before.size(), 3);
        killClients(before);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(),
                                  (QStringList{QStringLiteral("dictate began"), QStringLiteral("cancel began")}),
                                  settleMs);
        poster.release(XTestKeyPoster::controlL);
        // New connections (the server may hand out the same ids again).
        QTRY_VERIFY_WITH_TIMEOUT(monitor.connectionIds().size() == 3, settleMs);
        QVERIFY(monitor.isObserving());

        poster.press(XTestKeyPoster::controlL);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(), 3, settleMs);
        poster.release(XTestKeyPoster::controlL);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions().mid(2),
                                  (QStringList{QStringLiteral("dictate began"), QStringLiteral("dictate ended")}),
                                  settleMs);
    }

    void failedReinstallationIsReported()
    {
        GlobalHotkeyMonitor::Options options;
        options.restartInstaller = [] { return false; };
        GlobalHotkeyMonitor monitor(options);
        TriggerLog log;
        monitor.start(log.handler());
        QVERIFY(monitor.isObserving());
        hotkeyWarnings.clear();
        killClients(monitor.connectionIds());
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isObserving(), settleMs);
        QTest::qWait(100);
        QCOMPARE(hotkeyWarnings.size(), 1);
        QVERIFY(hotkeyWarnings.first().contains(QLatin1String("lost")));
        QVERIFY(monitor.connectionIds().isEmpty());

        // A later start installs again.
        monitor.start(log.handler());
        QVERIFY(monitor.isObserving());
        XTestKeyPoster poster;
        poster.chord({XTestKeyPoster::controlL});
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("dictate began")}, settleMs);
    }

private:
    // The monitor may already have closed a connection that the loss of another one ended.
    static void killClients(const QList<quint32>& ids)
    {
        Display* display = XOpenDisplay(nullptr);
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        for (const quint32 id : ids)
            XKillClient(display, id);
        XSync(display, False);
        XSetErrorHandler(previous);
        XCloseDisplay(display);
    }
};

SOVRI_DESKTOP_TEST_MAIN(GlobalHotkeyMonitorTest, sovri::HeadlessDesktop::Options{.x11 = true, .dbus = true})
#include "tst_globalhotkeymonitor.moc"
