// Values derived from the session's state, the microphone choice, the save hand-over and the HUD.
#include "app/session/AppSession.h"

#include "linux/panels/FloatingPanelController.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace sovri;

// Lets the optional feedback travel through a QVariant as a test column. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<HUDDeliveryFeedback>)

namespace {

// The defaults give a raw capture without a target language, so a test names only the field it is
// about.
CaptureSession captureSession(CaptureMode mode, IntelligenceMode intelligence = IntelligenceMode::raw,
                              std::optional<QString> target = std::nullopt)
{
    return CaptureSession(QUuid::createUuid(), mode, QDateTime::currentDateTimeUtc(), CapturedContext(),
                          std::move(target), intelligence, std::nullopt, std::nullopt, std::nullopt);
}

// The key code is the same for each definition, so a lookup can tell them apart only by action and
// by position in the list.
HotkeyDefinition hotkey(HotkeyAction action, const QString& name)
{
    return HotkeyDefinition{.action = action, .keyCode = 9, .displayName = name};
}

}  // namespace

class SessionDerivedTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs init() and cleanup() around each data row too, so every row starts from a new
    // session and may leave flags set.
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    void hudVisualState_data()
    {
        QTest::addColumn<bool>("starting");
        QTest::addColumn<CapturePhase>("phase");
        QTest::addColumn<std::optional<HUDDeliveryFeedback>>("feedback");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<bool>("toast");
        QTest::addColumn<CaptureHUDVisualState>("expected");
        using P = CapturePhase;
        using V = CaptureHUDVisualState;
        const std::optional<HUDDeliveryFeedback> none;
        const std::optional<HUDDeliveryFeedback> delivered = HUDDeliveryFeedback::delivered;
        const std::optional<HUDDeliveryFeedback> raw = HUDDeliveryFeedback::deliveredRawFallback;
        // Starting a capture outranks both the failed phase and the notice left from the capture
        // before.
        QTest::newRow("starting over a recovery notice") << true << P::failed << none << true << false << V::arming;
        // Listening wins over everything else that is set here: leftover feedback, a recovery
        // notice and a toast.
        QTest::newRow("listening") << false << P::listening << raw << true << true << V::listening;
        QTest::newRow("transcribing") << false << P::transcribing << none << false << false << V::processing;
        // The raw fallback feedback replaces the processing display that the enhancing phase would
        // otherwise give.
        QTest::newRow("enhancing, raw fallback") << false << P::enhancing << raw << false << false
                                                 << V::deliveredRawFallback;
        // Once the text is delivered the HUD hides even though the phase is still inserting, and
        // the recovery notice does not bring it back.
        QTest::newRow("inserting, delivered") << false << P::inserting << delivered << true << false << V::idleHidden;
        QTest::newRow("success, raw fallback over a toast") << false << P::success << raw << false << true
                                                            << V::deliveredRawFallback;
        // With both set, the recovery notice comes before the toast, and before the plain error of
        // the failed phase.
        QTest::newRow("failed with a recovery notice") << false << P::failed << none << true << true << V::recovery;
        // Delivered feedback does not hide a toast once the capture has ended, unlike the recovery
        // notice in the inserting row above.
        QTest::newRow("cancelled with a toast") << false << P::cancelled << delivered << false << true
                                                << V::dictionaryLearned;
        // Delivered feedback does not cover a failure either: the phase still shows as an error.
        QTest::newRow("failed") << false << P::failed << delivered << false << false << V::error;
        QTest::newRow("idle, delivered") << false << P::idle << delivered << false << false << V::idleHidden;
        QTest::newRow("success") << false << P::success << none << false << false << V::idleHidden;
    }
    void hudVisualState()
    {
        QFETCH(bool, starting);
        QFETCH(CapturePhase, phase);
        QFETCH(std::optional<HUDDeliveryFeedback>, feedback);
        QFETCH(bool, recovery);
        QFETCH(bool, toast);
        QFETCH(CaptureHUDVisualState, expected);
        AppSession& session = *m_fixture.session;
        session.setStartingCapture(starting);
        session.setPhase(phase);
        session.setHudDeliveryFeedback(feedback);
        // The notice and the toast are set only where the row asks for them; otherwise the new
        // session's state stands.
        if (recovery)
            session.setRecoveryPresentation(RecoveryPresentation{QUuid::createUuid(), QStringLiteral("App"),
                                                                 QStringLiteral("t"), QStringLiteral("m")});
        if (toast)
            session.setDictionaryLearningToast(DictionaryLearningToast{QUuid::createUuid(), {}, QStringLiteral("p"),
                                                                       QStringLiteral("r"), QStringLiteral("App"), 1});
        QCOMPARE(session.hudVisualState(), expected);
    }

    void captureGuards_data()
    {
        QTest::addColumn<CapturePhase>("phase");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<bool>("inProgress");
        QTest::addColumn<bool>("cancellable");
        QTest::newRow("idle") << CapturePhase::idle << false << false << false << false;
        // An active session alone makes a capture count as in progress, but in the idle phase
        // there is nothing to cancel.
        QTest::newRow("idle with a session") << CapturePhase::idle << true << false << true << false;
        // The reverse case: listening is in progress and cancellable even before a session exists.
        QTest::newRow("listening") << CapturePhase::listening << false << false << true << true;
        QTest::newRow("enhancing") << CapturePhase::enhancing << true << false << true << true;
        // Inserting can be cancelled until the delivery of this very session is committed; the
        // next row differs only in that commitment.
        QTest::newRow("inserting, not committed") << CapturePhase::inserting << true << false << true << true;
        QTest::newRow("inserting, committed") << CapturePhase::inserting << true << true << true << false;
        // Without a session and without a committed ID, the two optionals compare equal, just as
        // they do after a commitment, so cancelling is refused here as well.
        QTest::newRow("inserting, both absent") << CapturePhase::inserting << false << false << true << false;
        QTest::newRow("failed") << CapturePhase::failed << false << false << false << false;
    }
    void captureGuards()
    {
        QFETCH(CapturePhase, phase);
        QFETCH(bool, active);
        QFETCH(bool, committed);
        QFETCH(bool, inProgress);
        QFETCH(bool, cancellable);
        AppSession& session = *m_fixture.session;
        session.setPhase(phase);
        if (active)
            session.setActiveSession(captureSession(CaptureMode::dictation));
        // The ID is read from the active session, so a row may set "committed" only together with
        // "active"; otherwise this would dereference an empty optional.
        if (committed)
            session.setCommittedTextDeliverySessionID(session.activeSession()->id());
        QCOMPARE(session.isCaptureInProgress(), inProgress);
        QCOMPARE(session.canCancelCapture(), cancellable);
    }

    void intelligenceOfTheActiveCapture()
    {
        AppSession& session = *m_fixture.session;
        QVERIFY(!session.activeCaptureUsesIntelligence());
        // The session's own mode is raw by default here, yet a translation counts as using
        // intelligence.
        session.setActiveSession(captureSession(CaptureMode::translation));
        QVERIFY(session.activeCaptureUsesIntelligence());
        // Asking does not count, even with a remote mode set; only for dictation, below, does the
        // intelligence mode decide.
        session.setActiveSession(captureSession(CaptureMode::ask, IntelligenceMode::remote));
        QVERIFY(!session.activeCaptureUsesIntelligence());
        session.setActiveSession(captureSession(CaptureMode::dictation, IntelligenceMode::raw));
        QVERIFY(!session.activeCaptureUsesIntelligence());
        session.setActiveSession(captureSession(CaptureMode::dictation, IntelligenceMode::local));
        QVERIFY(session.activeCaptureUsesIntelligence());
    }

    void translationLanguagePair()
    {
        AppSession& session = *m_fixture.session;
        QCOMPARE(session.translationLanguagePairText(), std::nullopt);  // not a translation
        session.setActiveMode(CaptureMode::translation);
        // There is no active session yet, so the target comes from the preferences.
        QCOMPARE(session.translationLanguagePairText(), QStringLiteral("中 → EN"));
        // The target of the active session takes precedence over the preferred one for as long as
        // that session is set.
        session.setActiveSession(captureSession(CaptureMode::translation, IntelligenceMode::remote, QStringLiteral("ja")));
        QCOMPARE(session.translationLanguagePairText(), QStringLiteral("中 → 日"));
        session.setActiveSession(std::nullopt);
        // With the session gone and the list of languages empty, no target is left, so there is no
        // text rather than half a pair.
        session.modifyPreferences([](UserPreferences& p) { p.setTranslationLanguageIdentifiers({}); });
        QCOMPARE(session.translationLanguagePairText(), std::nullopt);
        // An empty optional must reach QML as null, not as an empty string, so that a binding can
        // test for it.
        QVERIFY(session.property("translationLanguagePairText").isNull());
    }

    void handsFreeStopHint()
    {
        AppSession& session = *m_fixture.session;
        session.setHandsFreeCapture(true);
        session.setPhase(CapturePhase::listening);
        // The hint is shown for use counts below 20: 19 still shows it, 20 no longer does.
        session.modifyPreferences([](UserPreferences& p) { p.handsFreeStopHintUseCount = 19; });
        QVERIFY(session.showsHandsFreeStopHint());
        session.modifyPreferences([](UserPreferences& p) { p.handsFreeStopHintUseCount = 20; });
        QVERIFY(!session.showsHandsFreeStopHint());
        // The count goes back to 0 so that the quick dictation flag is the only thing left that
        // can hide the hint.
        session.modifyPreferences([](UserPreferences& p) { p.handsFreeStopHintUseCount = 0; });
        session.setQuickDictateCapture(true);
        QVERIFY(!session.showsHandsFreeStopHint());
    }

    void shortcutNameOfTheActiveMode()
    {
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([](UserPreferences& p) {
            // The hands-free translation stands first to show that its action is not taken for
            // plain translation. Of the two plain ones, the earlier in the list gives the name.
            p.hotkeys = {hotkey(HotkeyAction::translateHandsFree, QStringLiteral("hands-free")),
                         hotkey(HotkeyAction::translate, QStringLiteral("first")),
                         hotkey(HotkeyAction::translate, QStringLiteral("second")),
                         hotkey(HotkeyAction::dictate, QStringLiteral("dictate"))};
        });
        session.setActiveMode(CaptureMode::translation);
        QCOMPARE(session.activeModeShortcutDisplayName(), QStringLiteral("first"));
        session.setActiveMode(CaptureMode::ask);
        // No hotkey in the list has an action for asking, so there is no name; the lookup must not
        // fall back to another mode's shortcut.
        QCOMPARE(session.activeModeShortcutDisplayName(), std::nullopt);
    }

    void localModelReadiness_data()
    {
        QTest::addColumn<LocalModelState>("state");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("ready");
        // The ready state is not enough by itself: the progress must have reached 1.0 as well.
        QTest::newRow("ready below full progress") << LocalModelState::ready << 0.99 << false;
        QTest::newRow("ready at full progress") << LocalModelState::ready << 1.0 << true;
        // A loaded model is ready whatever its progress says, so 0.0 is no obstacle.
        QTest::newRow("loaded with any progress") << LocalModelState::loaded << 0.0 << true;
        // Full progress does not make a model ready while its state is still downloading.
        QTest::newRow("downloading") << LocalModelState::downloading << 1.0 << false;
    }
    void localModelReadiness()
    {
        QFETCH(LocalModelState, state);
        QFETCH(double, progress);
        QFETCH(bool, ready);
        AppSession& session = *m_fixture.session;
        session.setModelStatus(LocalModelStatus(state, QStringLiteral("m"), progress, QString(), 0, 0));
        QCOMPARE(session.isLocalModelReady(), ready);
        // In local mode processing is available exactly when the model is ready, so the same
        // expected value serves for both checks.
        session.modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::local); });
        QCOMPARE(session.isAIProcessingAvailable(), ready);
    }

    void processingAvailability()
    {
        AppSession& session = *m_fixture.session;
        QVERIFY(!session.isAIProcessingAvailable());  // raw
        session.modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::remote); });
        QVERIFY(!session.isAIProcessingAvailable());  // no key
        // A key is all that remote mode still lacked; no model status has been set in this test.
        session.modifyPreferences([](UserPreferences& p) { p.remoteProvider.apiKey = QStringLiteral("sk-1"); });
        QVERIFY(session.isAIProcessingAvailable());
    }

    void intelligenceSummary_data()
    {
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<LocalModelState>("state");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("active");
        using S = LocalModelState;
        const QString local = QStringLiteral("本地 AI");
        // Raw dictation counts as active although it uses no AI: it is a finished choice with
        // nothing left to set up.
        QTest::newRow("raw") << IntelligenceMode::raw << false << S::unavailable << 0.0 << QStringLiteral("原始听写")
                             << QStringLiteral("不使用 AI") << true;
        QTest::newRow("remote ready") << IntelligenceMode::remote << true << S::unavailable << 0.0
                                      << QStringLiteral("DeepSeek") << QStringLiteral("AI 润色已开启") << true;
        // Without a key the title still names the provider; only the detail and the active flag
        // change.
        QTest::newRow("remote without key") << IntelligenceMode::remote << false << S::unavailable << 0.0
                                            << QStringLiteral("DeepSeek") << QStringLiteral("未配置 API") << false;
        QTest::newRow("local loaded") << IntelligenceMode::local << false << S::loaded << 0.0 << local
                                      << QStringLiteral("AI 润色已开启") << true;
        // 0.125 is 12.5 percent and shows as 13. Rounding halves to the even number would give 12.
        QTest::newRow("12.5 away from zero") << IntelligenceMode::local << false << S::downloading << 0.125 << local
                                             << QStringLiteral("下载中 13%") << false;
        // 0.005 is half a percent and rounds up to 1, so a download that has barely begun does not
        // show 0.
        QTest::newRow("half a percent") << IntelligenceMode::local << false << S::downloading << 0.005 << local
                                        << QStringLiteral("下载中 1%") << false;
        // 1.3 would be 130 percent; progress is limited to the range from 0 to 1 for display.
        QTest::newRow("over full") << IntelligenceMode::local << false << S::downloading << 1.3 << local
                                   << QStringLiteral("下载中 100%") << false;
        QTest::newRow("negative") << IntelligenceMode::local << false << S::downloading << -0.2 << local
                                  << QStringLiteral("下载中 0%") << false;
        // NaN passes through plain comparisons unnoticed, and converting it to an integer is
        // undefined in C++, so it has to become 0 before the conversion.
        QTest::newRow("not a number") << IntelligenceMode::local << false << S::downloading
                                      << std::numeric_limits<double>::quiet_NaN() << local << QStringLiteral("下载中 0%")
                                      << false;
        // Infinity is limited like any other value that is too large and shows as 100.
        QTest::newRow("infinite") << IntelligenceMode::local << false << S::downloading
                                  << std::numeric_limits<double>::infinity() << local << QStringLiteral("下载中 100%")
                                  << false;
        // A paused download shows no percentage, although its progress of 0.4 is known.
        QTest::newRow("paused") << IntelligenceMode::local << false << S::paused << 0.4 << local
                                << QStringLiteral("下载已暂停") << false;
        QTest::newRow("loading") << IntelligenceMode::local << false << S::loading << 1.0 << local
                                 << QStringLiteral("正在加载") << false;
        QTest::newRow("failed") << IntelligenceMode::local << false << S::failed << 0.0 << local
                                << QStringLiteral("需要重试") << false;
        // This follows the readiness rule: the ready state with half the progress is not usable
        // and reads as not downloaded.
        QTest::newRow("ready below full") << IntelligenceMode::local << false << S::ready << 0.5 << local
                                          << QStringLiteral("未下载") << false;
    }
    void intelligenceSummary()
    {
        QFETCH(IntelligenceMode, mode);
        QFETCH(bool, keyed);
        QFETCH(LocalModelState, state);
        QFETCH(double, progress);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(bool, active);
        AppSession& session = *m_fixture.session;
        // Mode and key are changed in one step, and the model status follows, so the summary is
        // read only when the whole row is in place.
        session.modifyPreferences([&](UserPreferences& p) {
            p.setIntelligenceMode(mode);
            p.remoteProvider.apiKey = keyed ? QStringLiteral("sk-1") : QString();
        });
        session.setModelStatus(LocalModelStatus(state, QStringLiteral("m"), progress, QString(), 0, 0));
        const IntelligenceSummary summary = session.intelligenceSummary();
        QCOMPARE(summary.title, title);
        QCOMPARE(summary.detail, detail);
        QCOMPARE(summary.isActive, active);
    }

    void recentlyLearnedEntries()
    {
        AppSession& session = *m_fixture.session;
        // Ages count back from the fixture's clock. The entry that is exactly a week old passes
        // only if the session measures against the same time.
        const QDateTime now = m_fixture.clock->now();
        const auto learned = [&](const QString& phrase, qint64 age, DictionaryEntrySource source) {
            return DictionaryEntry{.id = QUuid::createUuid(), .phrase = phrase, .replacement = phrase,
                                   .source = source, .createdAt = now.addSecs(-age)};
        };
        // 604800 s is 7 x 24 x 3600, exactly one week, and still counts as recent; 604801 s is one
        // second too old. The manual entry is recent enough but was not learned.
        session.setDictionaryEntries({learned(QStringLiteral("week"), 604800, DictionaryEntrySource::learned),
                                      learned(QStringLiteral("older"), 604801, DictionaryEntrySource::learned),
                                      learned(QStringLiteral("manual"), 10, DictionaryEntrySource::manual),
                                      learned(QStringLiteral("tie1"), 60, DictionaryEntrySource::learned),
                                      learned(QStringLiteral("tie2"), 60, DictionaryEntrySource::learned),
                                      learned(QStringLiteral("new"), 1, DictionaryEntrySource::learned)});
        QStringList phrases;
        for (const DictionaryEntry& entry : session.recentlyLearnedEntries())
            phrases.append(entry.phrase);
        // Newest first. The two entries of the same age keep their order in the dictionary, which
        // needs a stable sort.
        QCOMPARE(phrases, (QStringList{QStringLiteral("new"), QStringLiteral("tie1"), QStringLiteral("tie2"),
                                       QStringLiteral("week")}));
        // QML gets the entries as a list of maps, so the field names are keys that a delegate
        // relies on.
        QCOMPARE(session.property("recentlyLearnedEntries").toList().first().toMap().value(QStringLiteral("phrase")),
                 QVariant(QStringLiteral("new")));
    }

    void currentMicrophoneName()
    {
        AppSession& session = *m_fixture.session;
        // With no devices known, the generic name of the system microphone is shown.
        QCOMPARE(session.currentMicrophoneName(), u"系统麦克风");
        session.setAudioInputDevices({AudioInputDevice(QStringLiteral("a"), QStringLiteral("USB"), false),
                                      AudioInputDevice(QStringLiteral("b"), QStringLiteral("Built-in"), true)});
        // No device has been chosen, so the one flagged as default is named, although it is second
        // in the list.
        QCOMPARE(session.currentMicrophoneName(), u"Built-in");
        session.modifyPreferences([](UserPreferences& p) { p.microphoneDeviceUID = QStringLiteral("a"); });
        QCOMPARE(session.currentMicrophoneName(), u"USB");
        // A chosen device that is no longer connected falls back to the default device; the choice
        // itself stays in the preferences.
        session.modifyPreferences([](UserPreferences& p) { p.microphoneDeviceUID = QStringLiteral("gone"); });
        QCOMPARE(session.currentMicrophoneName(), u"Built-in");
        // Neither the chosen device nor a default is in this list. The one that remains must not
        // be named as if it were in use.
        session.setAudioInputDevices({AudioInputDevice(QStringLiteral("a"), QStringLiteral("USB"), false)});
        QCOMPARE(session.currentMicrophoneName(), u"系统麦克风");
    }

    void choosingAMicrophone()
    {
        AppSession& session = *m_fixture.session;
        CallLog& log = *m_fixture.twins->log;
        session.setMicrophonePermission(true);

        session.selectMicrophone(std::nullopt);  // already the choice
        // One turn of the event loop gives a queued save or pre-warm the chance to show up in the
        // log before it is checked to be empty.
        QTest::qWait(0);
        QVERIFY(log.calls().isEmpty());

        session.selectMicrophone(QStringLiteral("usb"));
        QTRY_COMPARE(log.count(QStringLiteral("preferences.save()")), 1);
        QCOMPARE(log.count(QStringLiteral("speech.prewarmAudioInput(usb)")), 1);
        QCOMPARE(m_fixture.twins->preferences->saved.last().microphoneDeviceUID, std::optional<QString>(QStringLiteral("usb")));

        // Without permission, or during a capture: saved, not pre-warmed.
        session.setMicrophonePermission(false);
        session.selectMicrophone(QStringLiteral("second"));
        // Permission is given back so that the started capture is the only thing that can hold
        // back pre-warming for the third choice.
        session.setMicrophonePermission(true);
        session.setStartingCapture(true);
        session.selectMicrophone(QStringLiteral("third"));
        QTRY_COMPARE(log.count(QStringLiteral("preferences.save()")), 3);
        // Counted without a device name, so a pre-warm for any device would show; the one call is
        // still that for "usb".
        QCOMPARE(log.count(QStringLiteral("speech.prewarmAudioInput")), 1);
    }

    void savingCompareswithTheNewestValue()
    {
        AppSession& session = *m_fixture.session;
        // While this gate is closed the first save stays in flight, which leaves time to change
        // the preferences again behind it.
        auto gate = std::make_shared<Gate>();
        m_fixture.twins->preferences->saveScript.fallbackGate = gate;
        session.modifyPreferences([](UserPreferences& p) { p.saveAudio = true; });
        session.savePreferences();
        QCOMPARE(session.preferenceSaveBaseline(), session.preferences());  // in flight
        // A copy, because the next change alters the session's own preferences while the store is
        // still writing this value.
        UserPreferences inFlight = session.preferences();
        session.modifyPreferences([](UserPreferences& p) { p.showInDock = false; });
        session.savePreferences();
        // The second save waits its turn and must not replace the value that is already being
        // written.
        QCOMPARE(*session.preferenceSaveQueue().inFlight(), inFlight);
        // The baseline has moved on to the queued value. Comparing with the one in flight, or with
        // the last confirmed one, would judge a further change against an outdated state.
        QCOMPARE(session.preferenceSaveBaseline(), session.preferences());  // queued
        gate->open();
        // Two different values were asked for and both are written, one after the other.
        QTRY_COMPARE(m_fixture.twins->preferences->saved.size(), 2);
        QTRY_VERIFY(!session.preferenceSaveQueue().inFlight());
        // Only after the last save has ended do the confirmed value, the stored value and the
        // session's preferences all agree.
        QCOMPARE(session.preferenceSaveQueue().confirmed(), session.preferences());
        QCOMPARE(m_fixture.twins->preferences->stored, session.preferences());
    }

    void aFailedSaveIsReported()
    {
        AppSession& session = *m_fixture.session;
        m_fixture.twins->preferences->saveScript.pushError(SovriError::localData(QStringLiteral("只读")));
        session.modifyPreferences([](UserPreferences& p) { p.saveAudio = true; });
        session.savePreferences();
        QTRY_VERIFY(session.currentError().has_value());
        // Only the beginning and the end of the text are fixed: what failed, and the description
        // of the underlying error.
        QVERIFY(session.currentError()->startsWith(u"设置保存失败："));
        QVERIFY(session.currentError()->endsWith(SovriError::localData(QStringLiteral("只读")).errorDescription()));
        // A failed save must leave the queue as well, or later saves would wait behind it for
        // ever.
        QVERIFY(!session.preferenceSaveQueue().inFlight());
    }

    void noPanelsNoHUD()
    {
        AppSession& session = *m_fixture.session;
        session.setPhase(CapturePhase::listening);
        session.updateHUD();
        // Listening would show the HUD, but the fixture's session does not make panels, so
        // updateHUD() must leave the controller without a window.
        QCOMPARE(session.hudController().panel(), nullptr);
    }

    void theHUDIsMadeOnceAndReshown()
    {
        // The second argument turns panels on, which the fixture's own session lacks. This session
        // shares the fixture's twins and clock, and as a local it is gone before cleanup() resets
        // them.
        AppSession session(m_fixture.twins->dependencies(), true, AppSession::Environment(), m_fixture.clock);
        FloatingPanelController& hud = session.hudController();
        QCOMPARE(hud.role(), FloatingPanelController::Role::passiveHUD);
        session.setPhase(CapturePhase::listening);
        session.updateHUD();
        QVERIFY(hud.panel());
        QVERIFY(hud.panel()->isVisible());
        // The window is larger than the area that takes input: of its 120 in height, 40 are
        // interactive and 18 lie below them, which leaves 62 above.
        QCOMPARE(hud.panel()->size(), QSize(560, 120));
        QCOMPARE(hud.interactionSize(), QSizeF(480, 40));
        QCOMPARE(hud.interactionBottomInset(), 18.0);
        QVERIFY(hud.allowsInteraction());
        // Kept to compare with later: the same item pointers at the end prove that the content was
        // not built anew.
        const QList<QQuickItem*> content = hud.panel()->contentItem()->childItems();
        QCOMPARE(content.size(), 1);
        QCOMPARE(content.first()->property("session").value<QObject*>(), &session);

        // Set only so that hiding has something to clear; a leftover anchor would place the next
        // HUD at the old point.
        hud.setAnchorScreenPoint(QPointF(10, 10));
        // Success without feedback maps to the hidden state, so this update hides the window but
        // keeps the panel object.
        session.setPhase(CapturePhase::success);
        session.updateHUD();
        QVERIFY(!hud.panel()->isVisible());
        QCOMPARE(hud.anchorScreenPoint(), std::nullopt);

        // The phase is still success, but starting a capture outranks it. The HUD shows again,
        // this time without taking input, since there is nothing to stop or confirm yet.
        session.setStartingCapture(true);
        session.updateHUD();
        QVERIFY(hud.panel()->isVisible());
        QVERIFY(!hud.allowsInteraction());
        QCOMPARE(hud.panel()->contentItem()->childItems(), content);
    }

private:
    SessionFixture m_fixture;
};

QTEST_MAIN(SessionDerivedTest)
#include "tst_sessionderived.moc"
