// The guide's practice steps in the real program's main window over the live services of one
// headless desktop (Xvfb, openbox, the session and accessibility buses, a sound server with two
// pipe-fed microphones); only the speech is scripted. The microphone test hears the pipe, the
// accessibility switch is turned on by "授权", the recovery sentence is on the X clipboard, and a
// dictation started by the saved shortcut through XTest is pasted into the practice editor.
#include "HeadlessDesktop.h"
#include "TestAudio.h"
#include "tests/support/capture/LiveCaptureSession.h"
#include "tests/app/PageHost.h"

#include "app/SovriApplication.h"
#include "app/onboarding/OnboardingController.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <numbers>

// Last: Xlib's macros would clash with the Qt headers.
#include "tests/hotkeys/XTestKeyPoster.h"

using namespace sovri;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int timeout = 15000;
constexpr quint8 letterK = 45, returnKey = 36;

// The session's accessibility switch, set as another program would.
bool setAccessibilitySwitch(bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                       u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// What another client reads from the X clipboard; the event loop runs meanwhile, since the
// owner is this process.
QString readClipboard()
{
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s});
    if (!spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, timeout))
        return u"(xclip did not end)"_s;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Recording streams open on the sound server: the pipe is read only while one is.
int recordStreams()
{
    QString list;
    HeadlessDesktop::current()->pactl({u"list"_s, u"short"_s, u"source-outputs"_s}, &list);
    list = list.trimmed();
    return list.isEmpty() ? 0 : int(list.count(u'\n')) + 1;
}

}  // namespace

class OnboardingDesktopTest : public QObject {
    Q_OBJECT

    // First in, last out: the program goes before its data folder.
    QTemporaryDir m_folder;
    std::shared_ptr<TranscriptSpeech> m_speech = std::make_shared<TranscriptSpeech>();
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;
    std::unique_ptr<XTestKeyPoster> m_keys;

    AppSession& session() const { return m_app->session(); }
    QQuickWindow* window() const { return m_app->mainWindow(); }
    OnboardingController* guide() const
    {
        return window() ? window()->findChild<OnboardingController*>() : nullptr;
    }
    const HeadlessDesktop::Microphone& microphone(int index) const
    {
        return HeadlessDesktop::current()->microphones().at(index);
    }
    QObject* recorder() const { return window()->findChild<QObject*>(u"shortcutRecorder"_s); }
    QString editorText() const
    {
        QQuickItem* focused = window()->activeFocusItem();
        return focused && focused->objectName() == u"practiceEditor" ? focused->property("text").toString() : QString();
    }
    // Ctrl+Alt+K, as the user presses it.
    void pressShortcut() { m_keys->chord({XTestKeyPoster::controlL, XTestKeyPoster::altL, letterK}); }
    void pressReturn() { m_keys->chord({returnKey}); }
    bool showStep(OnboardingStep step)
    {
        OnboardingController* controller = guide();
        if (!controller)
            return false;
        controller->moveTo(step);
        return controller->step() == step;
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        QVERIFY(m_folder.isValid());
        const QString data = m_folder.filePath(u"data"_s);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"SOVRI_FIXTURE_MODE"_s);
        environment.insert(u"HOME"_s, m_folder.filePath(u"home"_s));
        environment.insert(u"XDG_DATA_HOME"_s, data);
        environment.insert(u"XDG_CONFIG_HOME"_s, m_folder.filePath(u"config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, m_folder.filePath(u"cache"_s));
        environment.insert(u"XDG_STATE_HOME"_s, m_folder.filePath(u"state"_s));
        AppDependencies set = AppDependencies::live(environment);
        QVERIFY2(!set.startupStorageError, qPrintable(set.startupStorageError.value_or(QString())));
        set.speech = m_speech;
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        QProcessEnvironment appEnvironment;
        appEnvironment.insert(u"SOVRI_FIXTURE_LANGUAGE"_s, u"zh-Hans"_s);
        m_app = std::make_unique<SovriApp>(std::move(set), appEnvironment, *m_updates);
        m_app->showMainWindow();
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window(), timeout));
        // A first launch over an empty home shows the guide.
        QTRY_VERIFY_WITH_TIMEOUT(session().hasFinishedStartup(), timeout);
        QVERIFY(session().isOnboardingPresented());
        QTRY_VERIFY_WITH_TIMEOUT(guide(), timeout);
        m_keys = std::make_unique<XTestKeyPoster>();
    }
    void cleanupTestCase()
    {
        m_keys.reset();
        m_app.reset();
        settlePostedEvents();
        m_updates.reset();
    }

    // Recorded on the shortcut step (a Return meanwhile goes to the recorder, not to "继续"), the
    // combination replaces the first dictation shortcut; pressed in the practice, it starts and
    // ends a dictation whose text is pasted into the editor and completes the step, where a
    // cancelled one does not; Return in the editor is a line break.
    void theSavedShortcutDictatesIntoThePracticeEditor()
    {
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window(), timeout));
        const qsizetype dictateShortcuts = std::count_if(
            session().preferences().hotkeys.cbegin(), session().preferences().hotkeys.cend(),
            [](const HotkeyDefinition& hotkey) { return hotkey.action == HotkeyAction::dictate; });
        QVERIFY(showStep(OnboardingStep::shortcut));
        QTRY_VERIFY_WITH_TIMEOUT(guide()->shortcutConfigurationPrepared(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(recorder(), timeout);
        QVERIFY(QMetaObject::invokeMethod(recorder(), "setRecording", Q_ARG(bool, true), Q_ARG(bool, true)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder()->property("isRecording").toBool(), timeout);
        pressReturn();
        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(guide()->dictateShortcutDraft()
                                     && guide()->dictateShortcutDraft()->displayName.contains(u'K'), timeout);
        QCOMPARE(guide()->step(), OnboardingStep::shortcut);
        QVERIFY(QMetaObject::invokeMethod(recorder(), "setRecording", Q_ARG(bool, false), Q_ARG(bool, true)));
        QTRY_VERIFY_WITH_TIMEOUT(!recorder()->property("isRecording").toBool(), timeout);
        // "继续" by the Return key.
        QTRY_VERIFY_WITH_TIMEOUT(guide()->isPrimaryEnabled(), timeout);
        pressReturn();
        QTRY_COMPARE_WITH_TIMEOUT(guide()->step(), OnboardingStep::dictation, timeout);
        const QList<HotkeyDefinition>& hotkeys = session().preferences().hotkeys;
        const auto first = std::find_if(hotkeys.cbegin(), hotkeys.cend(),
                                        [](const HotkeyDefinition& hotkey) { return hotkey.action == HotkeyAction::dictate; });
        QVERIFY(first != hotkeys.cend());
        QCOMPARE(first->displayName, guide()->dictateShortcutDraft()->displayName);
        QCOMPARE(first->activation, ShortcutActivation::toggle);
        QCOMPARE(std::count_if(hotkeys.cbegin(), hotkeys.cend(),
                               [](const HotkeyDefinition& hotkey) { return hotkey.action == HotkeyAction::dictate; }),
                 dictateShortcuts);

        // The practice editor has the keyboard.
        QTRY_VERIFY_WITH_TIMEOUT(editorText().startsWith(u"把光标放在这里"_s), timeout);
        const QString starting = editorText();
        QTRY_VERIFY_WITH_TIMEOUT(session().isHotkeyMonitorStarted(), timeout);

        // Cancelled: nothing delivered, the step stays open.
        pressShortcut();
        QTRY_COMPARE_WITH_TIMEOUT(session().phase(), CapturePhase::listening, timeout);
        QCOMPARE(guide()->practiceButtonTitle(), u"结束听写"_s);
        session().cancelCapture(true);
        QTRY_COMPARE_WITH_TIMEOUT(session().phase(), CapturePhase::idle, timeout);
        QVERIFY(!guide()->hasCompletedDictation());
        QCOMPARE(editorText(), starting);

        m_speech->transcripts = {u"你好世界"_s};
        pressShortcut();
        QTRY_COMPARE_WITH_TIMEOUT(session().phase(), CapturePhase::listening, timeout);
        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(guide()->hasCompletedDictation(), timeout);
        QCOMPARE(session().phase(), CapturePhase::idle);
        QCOMPARE(editorText(), starting + u"你好世界"_s);
        QCOMPARE(guide()->dictationText(), editorText());
        QCOMPARE(guide()->dictationStatusText(), u"文字已写入练习编辑器"_s);
        QVERIFY(guide()->isPrimaryEnabled());

        // Return in the editor: a line break, not "继续".
        pressReturn();
        QTRY_COMPARE_WITH_TIMEOUT(editorText(), starting + u"你好世界\n"_s, timeout);
        QCOMPARE(guide()->step(), OnboardingStep::dictation);

        // The page's button starts and, while listening, finishes a dictation; the editor keeps
        // the keyboard meanwhile, so the text lands there too.
        QQuickItem* button = PageHost::find(window()->contentItem(), u"practiceDictation"_s);
        QVERIFY(button);
        const auto click = [&] {
            QTest::mouseClick(window(), Qt::LeftButton, {},
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        };
        m_speech->transcripts = {u"再来一次"_s};
        click();
        QTRY_COMPARE_WITH_TIMEOUT(session().phase(), CapturePhase::listening, timeout);
        QVERIFY(!editorText().isEmpty());
        click();
        QTRY_COMPARE_WITH_TIMEOUT(editorText(), starting + u"你好世界\n再来一次"_s, timeout);
        QTRY_COMPARE_WITH_TIMEOUT(session().phase(), CapturePhase::idle, timeout);
    }

    // −20 dBFS RMS on the chosen microphone (a level of about 0.667) passes the test, silence does
    // not, and choosing the other microphone clears the pass.
    void theMicrophoneTestHearsThePipe()
    {
        QVERIFY(showStep(OnboardingStep::speech));
        QTRY_VERIFY_WITH_TIMEOUT(session().microphonePermission(), timeout);
        QTRY_COMPARE_WITH_TIMEOUT(session().audioInputDevices().size(), 2, timeout);
        guide()->setMicrophoneSelection(microphone(0).sourceName);
        MicrophoneFeed feed(microphone(0).fifoPath);
        QVERIFY(feed.isOpen());

        // The chosen microphone's warm-up may hold a stream of its own.
        QTest::qWait(300);
        const int streams = recordStreams();
        guide()->toggleMicrophoneTest();
        QVERIFY(session().isOnboardingMicrophoneTestRunning());
        QCOMPARE(guide()->microphoneTestButtonTitle(), u"停止测试"_s);
        QTRY_VERIFY_WITH_TIMEOUT(recordStreams() > streams, timeout);
        feed.write(TestAudio::silence(microphone(0).sampleRate, microphone(0).channels, 1.0));
        feed.finishWriting();
        QTest::qWait(500);
        QVERIFY(!session().onboardingMicrophoneTestPassed());

        feed.write(TestAudio::sine(440, 0.1 * std::numbers::sqrt2, microphone(0).sampleRate, microphone(0).channels, 1.0));
        feed.finishWriting();
        QTRY_VERIFY_WITH_TIMEOUT(session().onboardingMicrophoneTestPassed(), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(session().onboardingMicrophoneLevel() - 0.667f) < 0.02f, timeout);
        // Stopped, the pass stays; another microphone clears it.
        guide()->toggleMicrophoneTest();
        QVERIFY(!session().isOnboardingMicrophoneTestRunning());
        QVERIFY(session().onboardingMicrophoneTestPassed());
        guide()->setMicrophoneSelection(microphone(1).sourceName);
        QVERIFY(!session().onboardingMicrophoneTestPassed());
        QCOMPARE(session().preferences().microphoneDeviceUID, std::optional<QString>(microphone(1).sourceName));
    }

    // With the accessibility switch off the step stays shut; "授权" turns it on, reads it again and
    // opens the step.
    void authorisingTurnsTheSwitchOn()
    {
        QVERIFY(showStep(OnboardingStep::speech));
        QVERIFY(setAccessibilitySwitch(false));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                settle(session().refreshPermissions(false));
                return !session().accessibilityPermission();
            }(),
            timeout);
        // The rest of the step is done.
        session().setOnboardingMicrophoneTestPassed(true);
        LanguageResourceStatus ready = session().speechResourceStatus();
        ready.state = LanguageResourceState::ready;
        session().setSpeechResourceStatus(ready);
        QVERIFY(!guide()->canAdvance());

        guide()->requestPermissions();
        QTRY_VERIFY_WITH_TIMEOUT(session().accessibilityPermission(), timeout);
        QVERIFY(session().microphonePermission());
        QVERIFY(guide()->canAdvance());
    }

    // The page puts the sentence on the clipboard when it shows; "再次复制" puts it there again and
    // completes the step.
    void theRecoverySentenceIsOnTheClipboard()
    {
        QGuiApplication::clipboard()->setText(u"之前的剪贴板"_s);
        QVERIFY(showStep(OnboardingStep::recovery));
        QTRY_COMPARE_WITH_TIMEOUT(readClipboard(), OnboardingController::recoveryPracticeText(), timeout);
        QVERIFY(!guide()->hasCopiedRecoveryText());
        QVERIFY(!guide()->canAdvance());
        // Something else copied meanwhile: "再次复制" must put the sentence back.
        QGuiApplication::clipboard()->setText(u"别处复制的文字"_s);
        QTRY_COMPARE_WITH_TIMEOUT(readClipboard(), u"别处复制的文字"_s, timeout);
        guide()->copyRecoveryTextAgain();
        QVERIFY(guide()->hasCopiedRecoveryText());
        QCOMPARE(readClipboard(), OnboardingController::recoveryPracticeText());
    }
};

SOVRI_DESKTOP_TEST_MAIN(OnboardingDesktopTest,
                        sovri::HeadlessDesktop::Options{.pulseAudio = true, .x11 = true, .windowManager = true,
                                                        .dbus = true, .atspi = true})
#include "tst_onboardingdesktop.moc"
