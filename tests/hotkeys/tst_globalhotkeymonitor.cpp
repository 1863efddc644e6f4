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

// The monitor's notices for the user, from its thread.
class NoticeLog {
public:
    std::function<void(const QString&)> sink()
    {
        return [this](const QString& notice) {
            std::lock_guard lock(m_mutex);
            m_notices.append(notice);
        };
    }
    QStringList notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_notices;
};

const QString refusedNotice =
    QStringLiteral("有快捷键组合已被其他程序占用，Sovri 收不到它。请在设置中换一个组合。");
const QString stoppedNotice =
    QStringLiteral("快捷键已停止工作：与显示服务器的连接中断后未能恢复。请重新启动 Sovri。");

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

    // A key that no window takes, posted by a client that waits for no answer, as a keyboard's
    // keys come: the server hands the recording out only when it writes to some client, and the
    // idle monitor has no timer whose round trip would make it write.
    void aKeyNoClientReadsIsSeen()
    {
        GlobalHotkeyMonitor monitor;
        TriggerLog log;
        monitor.start(log.handler());
        Display* keyboard = XOpenDisplay(nullptr);
        XTestFakeKeyEvent(keyboard, XTestKeyPoster::controlL, True, CurrentTime);
        XTestFakeKeyEvent(keyboard, XTestKeyPoster::controlL, False, CurrentTime);
        XFlush(keyboard);
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("dictate began")}, settleMs);
        XCloseDisplay(keyboard);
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

    // A pointer button between a modifier's press and release makes it a combination of the
    // pointer's, whatever the button does: no dictation, no translation.
    void pointerButtonsUnderAModifierStartNothing_data()
    {
        QTest::addColumn<QList<quint8>>("modifiers");
        QTest::addColumn<QString>("gesture");
        const QList<quint8> control{XTestKeyPoster::controlL};
        const QList<quint8> controlShift{XTestKeyPoster::controlL, XTestKeyPoster::shiftL};
        QTest::newRow("Ctrl+click") << control << QStringLiteral("click");
        QTest::newRow("Ctrl+scroll") << control << QStringLiteral("scroll");
        QTest::newRow("Ctrl+drag") << control << QStringLiteral("drag");
        QTest::newRow("Ctrl+Shift+click") << controlShift << QStringLiteral("click");
    }
    void pointerButtonsUnderAModifierStartNothing()
    {
        QFETCH(QList<quint8>, modifiers);
        QFETCH(QString, gesture);
        GlobalHotkeyMonitor monitor;
        TriggerLog log;
        monitor.start(log.handler());
        XTestKeyPoster poster;

        for (const quint8 modifier : modifiers)
            poster.press(modifier);
        if (gesture == QLatin1String("click")) {
            poster.click(1);
        } else if (gesture == QLatin1String("scroll")) {
            poster.click(5);
            poster.click(4);
        } else {
            poster.button(1, true);
            poster.moveBy(40, 25);
            poster.button(1, false);
        }
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            poster.release(*it);
        // Posts are ordered at the server: once the shortcut after the gesture is seen, a trigger
        // of the gesture would have come first.
        poster.chord({XTestKeyPoster::controlL, XTestKeyPoster::altL, XTestKeyPoster::letterV});
        QTRY_VERIFY_WITH_TIMEOUT(log.count() > 0, settleMs);
        QCOMPARE(log.actions(), QStringList{QStringLiteral("pasteLastResult began")});

        // A button with nothing held leaves the next gesture alone.
        poster.click(1);
        poster.chord({XTestKeyPoster::controlL});
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(),
                                  (QStringList{QStringLiteral("pasteLastResult began"), QStringLiteral("dictate began")}),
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

    // A locked screen, as the session's screensaver announces it, stops matching too: polled, or
    // asked again only when the probe says it changed, as the program does.
    void screenLockStopsMatching_data()
    {
        QTest::addColumn<bool>("notified");
        QTest::newRow("polled") << false;
        QTest::newRow("notified") << true;
    }
    void screenLockStopsMatching()
    {
        QFETCH(bool, notified);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        LinuxSecureInputProbe probe([] { return false; }, bus, QDBusConnection(QStringLiteral("no system bus")));
        GlobalHotkeyMonitor::Options options;
        options.secureInputCheck = [&probe] { return probe.isSecure(); };
        if (notified)
            options.secureInputPollInterval = 0ms;
        GlobalHotkeyMonitor monitor(options);
        if (notified)
            QObject::connect(&probe, &LinuxSecureInputProbe::changed, &probe, [&monitor] { monitor.secureInputChanged(); });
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

    // The server drops the monitor's connections, all or one of them (each is watched only by its
    // file descriptor): a gesture under way is cancelled, and the monitor observes again on new
    // connections. The grabs' connection holds no resource, so XKillClient cannot name it alone.
    void lostConnectionRebuildsTheObserver_data()
    {
        QTest::addColumn<QList<int>>("lost");
        QTest::newRow("all three") << QList<int>{0, 1, 2};
        QTest::newRow("the recording's control") << QList<int>{0};
        QTest::newRow("the recording's data") << QList<int>{1};
    }
    void lostConnectionRebuildsTheObserver()
    {
        QFETCH(QList<int>, lost);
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
        QList<quint32> killed;
        for (const int index : lost)
            killed.append(before.at(index));
        killClients(killed);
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

    // Another client holds Ctrl+Alt+V of the default list: the user is told once, not again at
    // the grabs that secure input brings, and the other shortcuts still work.
    void refusedCombinationIsSaidOnce()
    {
        Display* other = XOpenDisplay(nullptr);
        XGrabKey(other, XTestKeyPoster::letterV, ControlMask | Mod1Mask, DefaultRootWindow(other), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        std::atomic<bool> secure = false;
        NoticeLog notices;
        GlobalHotkeyMonitor::Options options;
        options.notices = notices.sink();
        options.secureInputCheck = [&secure] { return secure.load(); };
        GlobalHotkeyMonitor monitor(options);
        TriggerLog log;
        monitor.start(log.handler());
        QCOMPARE(notices.notices(), QStringList{refusedNotice});

        secure = true;
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(), QStringList{QStringLiteral("cancel began")}, settleMs);
        secure = false;
        XTestKeyPoster poster;
        // The key after secure input ends takes the grabs again, before the tap's trigger.
        poster.chord({XTestKeyPoster::controlL});
        QTRY_COMPARE_WITH_TIMEOUT(log.actions(),
                                  (QStringList{QStringLiteral("cancel began"), QStringLiteral("dictate began")}),
                                  settleMs);
        QCOMPARE(notices.notices(), QStringList{refusedNotice});
        XCloseDisplay(other);
    }

    void failedReinstallationIsReported()
    {
        NoticeLog notices;
        GlobalHotkeyMonitor::Options options;
        options.notices = notices.sink();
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
        // The user is told too, once.
        QCOMPARE(notices.notices(), QStringList{stoppedNotice});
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
