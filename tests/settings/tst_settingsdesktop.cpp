// The settings window against the headless session's real services: the general tab's permission
// recheck against the accessibility switch (off at first, "重新检查权限" turns it on and the row
// shows it granted without the program being activated again); its microphone choice over the
// session's PulseAudio pipe sources; and the shortcut sheet over the live shortcut monitor, with
// keys posted through XTest to the window.
#include "HeadlessDesktop.h"
#include "app/session/AppSession.h"
#include "linux/accessibility/AccessibilityStatus.h"
#include "linux/hotkeys/GlobalHotkeyMonitor.h"
#include "linux/microphonetest/MicrophoneLevelTester.h"
#include "linux/platform/LinuxPermissionService.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "tests/settings/SettingsRun.h"
#include "tests/support/session/SessionFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

// Xlib last: its macros clash with names in the headers above.
#include "hotkeys/XTestKeyPoster.h"

using namespace sovri;

namespace {

bool setSwitch(bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The live monitor, whose triggers are kept here and not handed on: a dictation they started
// would make the shortcuts tab busy.
class TriggerRecordingMonitor final : public HotkeyMonitoring {
public:
    explicit TriggerRecordingMonitor(std::shared_ptr<GlobalHotkeyMonitor> monitor) : m_monitor(std::move(monitor)) {}

    void start(Handler) override
    {
        m_monitor->start([this](const HotkeyTrigger& trigger) {
            const std::lock_guard lock(m_mutex);
            if (trigger.phase() == HotkeyGesturePhase::began)
                m_began.append(trigger.action());
        });
    }
    void update(QList<HotkeyDefinition> definitions) override { m_monitor->update(std::move(definitions)); }
    void stop() override { m_monitor->stop(); }
    void resetTransientState() override { m_monitor->resetTransientState(); }
    bool isObserving() const override { return m_monitor->isObserving(); }

    // The actions of the gestures begun so far, in order.
    QList<HotkeyAction> began() const
    {
        const std::lock_guard lock(m_mutex);
        return m_began;
    }

private:
    std::shared_ptr<GlobalHotkeyMonitor> m_monitor;
    mutable std::mutex m_mutex;
    QList<HotkeyAction> m_began;
};

QString optionText(QQuickItem* picker, int index)
{
    return picker->property("options").toList().value(index).toMap().value(QStringLiteral("text")).toString();
}

}  // namespace

class SettingsDesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_markers;

private slots:
    void initTestCase()
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }

    void cleanup() { settlePostedEvents(); }

    void theRecheckEndsWithAccessibilityGranted()
    {
        SOVRI_REQUIRE_DESKTOP();
        AccessibilityStatus& status = AccessibilityStatus::shared();
        QTRY_VERIFY(status.settled());
        QVERIFY(setSwitch(false));
        QTRY_VERIFY(!status.busEnabled());

        PulseAudioHardware hardware(m_markers.path());
        SessionTwins twins;
        AppDependencies set = twins.dependencies();
        set.permissions = std::make_shared<LinuxPermissionService>(LinuxPermissionService::live(hardware));
        AppSession session(set, false, AppSession::Environment(), std::make_shared<VirtualClock>());
        settle(session.refreshPermissions(false));
        QVERIFY(!session.accessibilityPermission());

        session.refreshPermissionsFromView(true);
        QTRY_VERIFY_WITH_TIMEOUT(session.accessibilityPermission(), 20000);
        QVERIFY(status.busEnabled());
    }

    // Both pipe sources listed by their names, the default marked; a choice is stored and stays
    // over a refresh; a source that goes away leaves the choice to the system again.
    void theMicrophoneChoiceOverPulseAudioSources()
    {
        SOVRI_REQUIRE_DESKTOP();
        HeadlessDesktop& desktop = *HeadlessDesktop::current();
        QCOMPARE(desktop.microphones().size(), 2);
        const HeadlessDesktop::Microphone first = desktop.microphones().at(0);
        const HeadlessDesktop::Microphone second = desktop.microphones().at(1);
        auto hardware = std::make_shared<PulseAudioHardware>(m_markers.path());
        SettingsRun run;
        run.adjust = [&](AppDependencies& set) { set.microphoneTest = std::make_shared<MicrophoneLevelTester>(hardware); };
        run.start(QStringLiteral("general"));
        AppSession& session = run.session();
        QQuickItem* picker = run.item(QStringLiteral("microphonePicker"));
        QVERIFY(picker);
        QTRY_COMPARE_WITH_TIMEOUT(picker->property("options").toList().size(), 3, 20000);
        QCOMPARE(optionText(picker, 0), u"跟随系统");
        QCOMPARE(optionText(picker, 1), first.description + QStringLiteral("（默认）"));
        QCOMPARE(optionText(picker, 2), second.description);
        QCOMPARE(picker->property("displayText").toString(), u"跟随系统");

        QVERIFY(QMetaObject::invokeMethod(picker, "picked", Q_ARG(QVariant, second.sourceName)));
        QCOMPARE(session.preferences().microphoneDeviceUID, std::optional<QString>(second.sourceName));
        QTRY_COMPARE(run.twins.preferences->stored.microphoneDeviceUID, std::optional<QString>(second.sourceName));
        QCOMPARE(picker->property("displayText").toString(), second.description);

        // Reopened, the tab reads the sources again; the choice is still there.
        const auto reopen = [&] {
            run.window()->close();
            QTRY_VERIFY(!run.window()->findChild<QObject*>(QStringLiteral("settingsPage")));
            run.app->showSettings();
            QVERIFY(QTest::qWaitForWindowExposed(run.window()));
            QTRY_VERIFY(picker = run.item(QStringLiteral("microphonePicker")));
        };
        reopen();
        settle(session.refreshAudioInputDevices());
        QCOMPARE(session.preferences().microphoneDeviceUID, std::optional<QString>(second.sourceName));
        QTRY_COMPARE(picker->property("displayText").toString(), second.description);

        // A third source, chosen, then unplugged.
        QString module;
        QCOMPARE(desktop.pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                                QStringLiteral("source_name=sovri_test_mic_gone"),
                                QStringLiteral("file=") + desktop.folder() + QStringLiteral("/gone.fifo"),
                                QStringLiteral("format=float32le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1"),
                                QStringLiteral("source_properties=device.description=Unplugged")},
                               &module),
                 0);
        module = module.trimmed();
        reopen();
        QTRY_COMPARE_WITH_TIMEOUT(picker->property("options").toList().size(), 4, 20000);
        QVERIFY(QMetaObject::invokeMethod(picker, "picked", Q_ARG(QVariant, QStringLiteral("sovri_test_mic_gone"))));
        QTRY_COMPARE(run.twins.preferences->stored.microphoneDeviceUID, std::optional<QString>(u"sovri_test_mic_gone"_qs));
        QCOMPARE(picker->property("displayText").toString(), u"Unplugged");
        QCOMPARE(desktop.pactl({QStringLiteral("unload-module"), module}), 0);
        reopen();
        QTRY_COMPARE_WITH_TIMEOUT(session.preferences().microphoneDeviceUID, std::nullopt, 20000);
        QTRY_COMPARE(run.twins.preferences->stored.microphoneDeviceUID, std::nullopt);
        QTRY_COMPARE(picker->property("options").toList().size(), 3);
        QCOMPARE(picker->property("displayText").toString(), u"跟随系统");
    }

    // The live monitor on the built-in shortcuts. While the sheet records, the monitor holds no
    // grab: Ctrl+Alt+V reaches the window (the recorder shows it) and sets nothing off. Ctrl+Alt+K
    // saved in place of dictation's Ctrl then dictates, and Ctrl alone, which did, no longer does.
    void theShortcutSheetOverTheLiveMonitor()
    {
        SOVRI_REQUIRE_DESKTOP();
        GlobalHotkeyMonitor::Options options;
        options.definitions = defaultHotkeys();
        auto monitor = std::make_shared<TriggerRecordingMonitor>(std::make_shared<GlobalHotkeyMonitor>(std::move(options)));
        SettingsRun run;
        run.adjust = [&](AppDependencies& set) { set.hotkeys = monitor; };
        run.start(QStringLiteral("shortcuts"));
        AppSession& session = run.session();
        QTRY_VERIFY(session.isHotkeyMonitorStarted());
        QTRY_VERIFY_WITH_TIMEOUT(run.window()->isActive(), 20000);
        const auto began = [&](HotkeyAction action) { return monitor->began().count(action); };

        XTestKeyPoster poster;
        const QList<quint8> paste{XTestKeyPoster::controlL, XTestKeyPoster::altL, XTestKeyPoster::letterV};
        const QList<quint8> replacement{XTestKeyPoster::controlL, XTestKeyPoster::altL, XTestKeyPoster::letterK};
        // Before: Ctrl alone dictates, the monitor takes Ctrl+Alt+V.
        poster.chord({XTestKeyPoster::controlL});
        QTRY_COMPARE_WITH_TIMEOUT(began(HotkeyAction::dictate), 1, 20000);
        poster.chord(paste);
        QTRY_COMPARE_WITH_TIMEOUT(began(HotkeyAction::pasteLastResult), 1, 20000);

        QTRY_VERIFY(run.item(QStringLiteral("change-dictate-0")));
        run.click(QStringLiteral("change-dictate-0"));
        QObject* page = run.window()->findChild<QObject*>(QStringLiteral("settingsPage"));
        QVERIFY(page);
        QObject* tab = page->property("item").value<QObject*>();
        QVERIFY(tab);
        QObject* sheet = nullptr;
        QTRY_VERIFY((sheet = tab->property("sheet").value<QObject*>()));
        QTRY_VERIFY(session.isShortcutConfigurationActive());
        QVERIFY(!session.isHotkeyMonitorStarted());
        const auto recorded = [&] {
            return sheet->property("shortcut").toMap().value(QStringLiteral("displayName")).toString();
        };
        poster.chord(paste);
        QTRY_COMPARE_WITH_TIMEOUT(recorded(), u"Ctrl+Alt+V", 20000);
        poster.chord(replacement);
        QTRY_COMPARE_WITH_TIMEOUT(recorded(), u"Ctrl+Alt+K", 20000);
        QCOMPARE(monitor->began(), (QList<HotkeyAction>{HotkeyAction::dictate, HotkeyAction::pasteLastResult}));

        QVERIFY(QMetaObject::invokeMethod(sheet, "save"));
        QTRY_VERIFY_WITH_TIMEOUT(!tab->property("sheet").value<QObject*>(), 20000);
        QTRY_VERIFY(session.isHotkeyMonitorStarted());
        const QList<HotkeyDefinition> stored = run.twins.preferences->stored.hotkeys;
        QVERIFY(std::ranges::any_of(stored, [](const HotkeyDefinition& d) {
            return d.action == HotkeyAction::dictate && d.displayName == u"Ctrl+Alt+K";
        }));
        QVERIFY(std::ranges::none_of(stored, [](const HotkeyDefinition& d) { return d.displayName == u"Ctrl"; }));

        poster.chord(replacement);
        QTRY_COMPARE_WITH_TIMEOUT(began(HotkeyAction::dictate), 2, 20000);
        // Ctrl alone, then Ctrl+Alt+K again: the monitor reads keys in order, so a trigger of the
        // Ctrl tap would come before the second one of Ctrl+Alt+K.
        poster.chord({XTestKeyPoster::controlL});
        poster.chord(replacement);
        QTRY_COMPARE_WITH_TIMEOUT(began(HotkeyAction::dictate), 3, 20000);
        QCOMPARE(monitor->began(), (QList<HotkeyAction>{HotkeyAction::dictate, HotkeyAction::pasteLastResult,
                                                        HotkeyAction::dictate, HotkeyAction::dictate}));
        session.stopHotkeyMonitor();
    }
};

SOVRI_DESKTOP_TEST_MAIN(SettingsDesktopTest,
                        sovri::HeadlessDesktop::Options{.pulseAudio = true, .x11 = true, .dbus = true, .atspi = true})
#include "tst_settingsdesktop.moc"
