// The capture's entry operations and its start sequence: the guards and their texts, the toggle,
// the steps up to listening with their milestones, the failures of the start, and the races of a
// start that is cancelled or replaced while it waits.
#include "tests/support/capture/ControllerFixture.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

// Builds the list that a recorded sequence is compared with. QCOMPARE on two lists checks length
// and order as well as content, so one comparison covers a missing, an additional and a misplaced
// step.
QStringList names(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// The wording is written out here and not taken from the program, so a change of the shown text
// makes the guard's row fail.
const QString legacyText = QStringLiteral(
    "检测到旧版 Sovri 工程身份仍在运行。请退出旧版后继续使用，以避免两个全局快捷键监听器同时生效。");

// The values are single bits, so a row can switch on several guards at once and show which one
// answers first. They travel through an int column: joining two of them with | yields an int, and
// a lone one is converted explicitly.
enum Guard {
    noGuard = 0,
    shortcutRecording = 1,
    storageError = 2,
    legacyRunning = 4,
};

}  // namespace

// Most tests park the start at a chosen step by closing a gate: the microphone request, the
// reading of the context, the speech preparation or the service's start. f.settle() runs the
// session up to that gate, the test interferes, and opening the gate shows what the delayed step
// still does.
class CaptureStartTest : public QObject {
    Q_OBJECT

private slots:
    // Gates, scripts and the trace belong to one row only; a script left over from the row before
    // would change the next start.
    void cleanup() { f.reset(); }

    void startGuards_data()
    {
        QTest::addColumn<int>("guards");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("intelligence");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<QString>("currentError");  // empty: none
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("captureError");
        QTest::addColumn<QString>("pendingMode");  // empty: none

        const QString idle = QStringLiteral("idle");
        // All three guards apply, yet only the text of the shortcut recording appears. Together
        // with the next two rows this fixes the order: shortcut recording, storage, legacy
        // application.
        QTest::newRow("shortcut recorded, tested before the rest")
            << (shortcutRecording | storageError | legacyRunning) << u"dictation"_s << u"raw"_s << u""_s << false
            << u"快捷键测试期间不会开始录音"_s << false << idle << u""_s << u""_s;
        QTest::newRow("storage error before the legacy application")
            << (storageError | legacyRunning) << u"dictation"_s << u"raw"_s << u""_s << false << u"本地数据目录尚未准备完成"_s
            << false << idle << u""_s << u""_s;
        QTest::newRow("legacy application") << int(legacyRunning) << u"dictation"_s << u"raw"_s << u""_s << false
                                            << legacyText << false << idle << u""_s << u""_s;
        // The ask mode is turned away without a text, a trace or a question, so the row expects
        // every field at its resting value.
        QTest::newRow("ask, silently") << int(noGuard) << u"ask"_s << u"raw"_s << u""_s << false << u""_s << false << idle << u""_s
                                       << u""_s;
        QTest::newRow("raw dictation") << int(noGuard) << u"dictation"_s << u"raw"_s << u""_s << false << u""_s << true << idle
                                       << u""_s << u""_s;
        // The failure is the HUD's and stays as the session's notice.
        const QString incomplete = SovriError::remoteUnavailable(u"请先在“智能处理”中填写完整的 API 配置"_s).errorDescription();
        // A key made of spaces counts as missing. The refusal goes further than the guards above:
        // the phase becomes failed and the text appears both as the capture's error and as the
        // session's.
        QTest::newRow("remote dictation, key of spaces")
            << int(noGuard) << u"dictation"_s << u"remote"_s << u"   "_s << false << incomplete << false << u"failed"_s
            << incomplete << u""_s;
        // Spaces around a key that has content do not make it incomplete, so the start goes ahead.
        QTest::newRow("remote dictation, complete")
            << int(noGuard) << u"dictation"_s << u"remote"_s << u" sk-1 "_s << false << u""_s << true << idle << u""_s << u""_s;
        // Without consent to the model download nothing starts. The wanted mode is kept as
        // pending, so that the answer to the question can refer to it.
        QTest::newRow("local dictation without consent")
            << int(noGuard) << u"dictation"_s << u"local"_s << u""_s << false << u""_s << false << idle << u""_s << u"dictation"_s;
        QTest::newRow("local dictation with consent")
            << int(noGuard) << u"dictation"_s << u"local"_s << u""_s << true << u""_s << true << idle << u""_s << u""_s;
        QTest::newRow("local translation without consent asks too")
            << int(noGuard) << u"translation"_s << u"local"_s << u""_s << false << u""_s << false << idle << u""_s
            << u"translation"_s;
        QTest::newRow("raw translation") << int(noGuard) << u"translation"_s << u"raw"_s << u""_s << false << u""_s << true
                                         << idle << u""_s << u""_s;
        // The counterpart of the failing dictation row: for a translation, an incomplete remote
        // configuration does not stop the start at this point.
        QTest::newRow("remote translation, incomplete")
            << int(noGuard) << u"translation"_s << u"remote"_s << u""_s << false << u""_s << true << idle << u""_s << u""_s;
    }
    void startGuards()
    {
        QFETCH(int, guards);
        QFETCH(QString, mode);
        QFETCH(QString, intelligence);
        QFETCH(QString, apiKey);
        QFETCH(bool, approved);
        QFETCH(QString, currentError);
        QFETCH(bool, starts);
        QFETCH(QString, phase);
        QFETCH(QString, captureError);
        QFETCH(QString, pendingMode);

        // The storage error is given a text of its own, "folder unusable", while the expected
        // message is a different one. This shows that the guard does not pass the underlying text
        // on.
        f.make(false, guards & storageError ? std::optional<QString>(u"folder unusable"_s) : std::nullopt);
        AppSession& s = f.s();
        s.setShortcutConfigurationActive(guards & shortcutRecording);
        f.twins->identityMonitor->legacyRunning = guards & legacyRunning;
        s.modifyPreferences([&](UserPreferences& p) {
            p.setIntelligenceMode(*json::caseNamed<IntelligenceMode>(intelligence));
            p.remoteProvider.apiKey = apiKey;
            p.hasApprovedModelDownload = approved;
        });
        f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();  // the start stays starting
        // The spy is in place before the start, because the request to come to the front belongs
        // to the consent question and may be sent during the call itself.
        QSignalSpy activation(&s, &AppSession::activationRequested);

        s.capture().startCapture(*json::caseNamed<CaptureMode>(mode), false, false, std::nullopt);
        f.settle();

        QCOMPARE(s.currentError().value_or(QString()), currentError);
        QCOMPARE(s.isStartingCapture(), starts);
        // A generation exists exactly when the start was accepted; a refused one must not leave an
        // id behind.
        QCOMPARE(s.capture().captureGeneration().has_value(), starts);
        QCOMPARE(json::caseName(s.phase()), phase);
        QCOMPARE(s.captureError().value_or(QString()), captureError);
        QCOMPARE(s.pendingModelCaptureMode() ? json::caseName(*s.pendingModelCaptureMode()) : QString(), pendingMode);
        QCOMPARE(s.isModelDownloadConsentPresented(), !pendingMode.isEmpty());
        // The application is brought forward once when consent has to be asked for, and not for
        // any other refusal.
        QCOMPARE(activation.count(), pendingMode.isEmpty() ? 0 : 1);
        // The trace begins only after all guards have passed, so a refused start leaves no record.
        QCOMPARE(f.trace->begun.size(), starts ? 1 : 0);
    }

    void startFixesTheCaptureBeforeItsTask()
    {
        f.make();
        AppSession& s = f.s();
        s.modifyPreferences([](UserPreferences& p) {
            p.setIntelligenceMode(IntelligenceMode::local);
            p.hasApprovedModelDownload = true;
        });
        // Remains of an earlier capture are planted here, since fields that were empty from the
        // beginning could not show that the start clears them.
        s.setCaptureError(QStringLiteral("old"));
        s.setPartialTranscript(QStringLiteral("old"));
        f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
        const MonotonicInstant pressed = f.clock->monotonicNow() + std::chrono::milliseconds(30);  // after handling

        // There is no settle() between this call and the checks. What follows must therefore be
        // set within the call itself, before the start's asynchronous part has run.
        s.capture().startCapture(CaptureMode::translation, true, true, pressed);

        QVERIFY(s.isStartingCapture());
        QCOMPARE(s.phase(), CapturePhase::idle);  // a start leaves the phase
        QVERIFY(s.isHandsFreeCapture());
        QVERIFY(!s.isQuickDictateCapture());  // never for a translation
        QCOMPARE(s.captureError(), std::nullopt);
        QCOMPARE(s.partialTranscript(), QString());
        QCOMPARE(f.trace->begun.size(), 1);
        const CaptureTrace& trace = f.trace->begun.first();
        // The trace carries the capture's generation as its id, which is how later tests find the
        // milestones of a certain start.
        QCOMPARE(trace.id(), *s.capture().captureGeneration());
        // A local translation keeps local although no model is ready; a dictation would run raw.
        QCOMPARE(trace.intelligenceMode(), IntelligenceMode::local);
        // The given instant is stored as it is, although it lies 30 ms ahead of the clock. It is
        // part of the trace from the beginning, so the event list below has no separate mark for
        // it.
        QCOMPARE(trace.instants().value(CaptureMilestone::hotkeyHandled), pressed);
        QCOMPARE(f.trace->events,
                 names({"begin", "mark(hudArmed)", "mark(permissionsChecked)", "mark(hotkeysConfigured)"}));
    }

    void toggle_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("phase");  // afterwards
        QTest::addColumn<bool>("starting");
        // The monitor's state is reset when the toggle ends something, by a cancel or by a finish.
        // A toggle that starts a capture or does nothing leaves it alone.
        QTest::addColumn<int>("resets");  // of the monitor's transient state

        QTest::newRow("idle starts") << u"idle"_s << u"dictation"_s << u"idle"_s << true << 0;
        QTest::newRow("starting, same mode, cancels") << u"starting"_s << u"dictation"_s << u"cancelled"_s << false << 1;
        // The mode has to match: a press for translation neither cancels nor replaces a dictation
        // that is still starting, and the phase stays idle because a start does not change it.
        QTest::newRow("starting, other mode, nothing") << u"starting"_s << u"translation"_s << u"idle"_s << true << 0;
        QTest::newRow("listening, same mode, finishes") << u"listening"_s << u"dictation"_s << u"transcribing"_s << false << 1;
        QTest::newRow("listening, other mode, nothing")
            << u"listening"_s << u"translation"_s << u"listening"_s << false << 0;
        QTest::newRow("transcribing, nothing") << u"transcribing"_s << u"dictation"_s << u"transcribing"_s << false << 0;
        // The phase already reads cancelled while the old capture is cleaned up. The toggle must
        // not start a new one on a service that is still being stopped.
        QTest::newRow("cleaning, nothing") << u"cleaning"_s << u"dictation"_s << u"cancelled"_s << false << 0;
    }
    void toggle()
    {
        QFETCH(QString, state);
        QFETCH(QString, mode);
        QFETCH(QString, phase);
        QFETCH(bool, starting);
        QFETCH(int, resets);
        f.make();
        AppSession& s = f.s();
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        // Created for every row although only "cleaning" uses it, so that it can be opened at the
        // end whichever branch has run.
        auto cleanupGate = std::make_shared<Gate>();
        if (state == u"idle") {
            // The toggle under test is itself the start in this row, so it needs the closed gate
            // to be seen while starting.
            f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
        } else if (state == u"starting") {
            f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
            s.toggleCapture(CaptureMode::dictation);
        } else if (state != u"idle") {
            QVERIFY(f.startListening());
            if (state == u"transcribing") {
                s.finishCapture();
            } else if (state == u"cleaning") {
                // The stop no longer needs holding here. With its gate gone, the cancel's gate is
                // the one thing that keeps the clean-up waiting.
                f.twins->speech->stopScript.fallbackGate.reset();
                f.twins->speech->cancelScript.fallbackGate = cleanupGate;  // the cleanup waits
                s.cancelCapture(false);
                f.settle();
                QVERIFY(s.isCleaningCapture());
            }
        }
        f.settle();
        // The preparation above may have reset the monitor as well, in the cleaning row through
        // its cancel. Clearing the log limits the count to the toggle that is being tested.
        f.twins->log->clear();

        s.toggleCapture(*json::caseNamed<CaptureMode>(mode));
        f.settle();

        QCOMPARE(json::caseName(s.phase()), phase);
        QCOMPARE(s.isStartingCapture(), starting);
        QCOMPARE(f.twins->log->count(QStringLiteral("hotkeys.resetTransientState()")), resets);
        // Releases a clean-up that is still waiting before the fixture is taken down; in the other
        // rows nothing waits at this gate.
        cleanupGate->open();
    }

    void aSuccessfulStartInOrder()
    {
        f.make();
        AppSession& s = f.s();
        // With the service's start held open, its own milestones can be placed between the request
        // and the listening phase, as the expected order below demands.
        f.twins->speech->startScript.fallbackGate = std::make_shared<Gate>();
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        // The service reports its own milestones from its thread while it starts.
        reportFromSpeechThread(*f.twins->speech,
                               {CaptureMilestone::audioEngineStarted, CaptureMilestone::analyzerPrepared},
                               f.clock->monotonicNow());
        // Lets the reports from the other thread reach the session before the start is allowed to
        // return; if the gate were opened first, "listening" could come ahead of them.
        f.settle();
        f.twins->speech->startScript.fallbackGate->open();
        f.settle();

        QCOMPARE(s.phase(), CapturePhase::listening);
        QVERIFY(!s.isStartingCapture());
        const QUuid id = *s.capture().captureGeneration();
        // The full list is compared, so a step that is left out, repeated or moved breaks the
        // test. It is also the shortest description of the order in which a start proceeds.
        QCOMPARE(f.trace->milestonesOf(id),
                 names({"hudArmed", "permissionsChecked", "hotkeysConfigured", "contextCaptured",
                              "speechResourcesReady", "speechStartRequested", "audioEngineStarted",
                              "analyzerPrepared", "listening"}));
        // The listening capture has an id of its own; the HUD is placed at the focused field.
        QVERIFY(s.activeSession()->id() != id);
        QCOMPARE(s.activeSession()->context(), ControllerFixture::textField());
        QCOMPARE(s.speechResourceStatus().state, LanguageResourceState::ready);
        // The recording timer and the silence monitor both run from the moment the capture is
        // listening; neither needs a first speech event.
        QVERIFY(s.capture().timers().isCaptureTimerRunning());
        QVERIFY(s.capture().timers().isSilenceMonitorRunning());
        // Granted microphone access is not asked for again; accessibility (re)starts the monitor.
        QCOMPARE(f.twins->log->count(QStringLiteral("permissions.requestMicrophone()")), 0);
        QVERIFY(f.calls().contains(QStringLiteral("permissions.accessibilityAuthorized(true)")));
        QVERIFY(s.isHotkeyMonitorStarted());
    }

    // A desktop whose accessibility is off until the capture asks: the switch is read back, and the
    // capture goes on.
    void accessibilitySwitchedOnForTheCaptureLetsItGoOn()
    {
        f.make();
        AppSession& s = f.s();
        f.twins->permissions->accessibility = false;
        f.twins->permissions->accessibilitySwitchesOnWhenAsked = true;

        s.toggleCapture(CaptureMode::dictation);
        f.settle();

        QCOMPARE(s.phase(), CapturePhase::listening);
        QCOMPARE(s.captureError(), std::nullopt);
        // The session's own copy of the permission has to follow the switch. A copy still holding
        // the answer from before the request would fail the capture.
        QVERIFY(s.accessibilityPermission());
        QVERIFY(s.isHotkeyMonitorStarted());
    }

    void speechStartArguments_data()
    {
        QTest::addColumn<bool>("saveAudio");
        QTest::addColumn<QString>("retention");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("savesAudio");
        QTest::addColumn<bool>("detectsEndpoint");
        QTest::newRow("saved") << true << u"forever"_s << false << true << false;
        // A retention of "never" outweighs the saving switch: audio that is not to be kept is not
        // recorded to a file in the first place.
        QTest::newRow("never kept, whatever the switch") << true << u"never"_s << false << false << false;
        // Detection of the end of speech is requested only for quick dictation; the two rows above
        // start without it.
        QTest::newRow("quick dictation detects the end") << false << u"forever"_s << true << false << true;
    }
    void speechStartArguments()
    {
        QFETCH(bool, saveAudio);
        QFETCH(QString, retention);
        QFETCH(bool, quick);
        QFETCH(bool, savesAudio);
        QFETCH(bool, detectsEndpoint);
        f.make();
        f.s().modifyPreferences([&](UserPreferences& p) {
            p.saveAudio = saveAudio;
            p.historyRetention = *json::caseNamed<HistoryRetention>(retention);
            p.microphoneDeviceUID = QStringLiteral("usb-mic");
        });
        f.s().capture().startCapture(CaptureMode::dictation, true, quick, std::nullopt);
        f.settle();
        // The log entry names the speech locale and the chosen microphone, so this one line checks
        // that both preferences reach the service.
        QVERIFY(f.calls().contains(QStringLiteral("speech.start(zh_CN,usb-mic)")));
        // The two flags do not appear in the logged call, so they are read from the arguments the
        // twin kept of its latest start.
        QCOMPARE(f.twins->speech->lastStart->saveAudio, savesAudio);
        QCOMPARE(f.twins->speech->lastStart->detectSpeechEndpoint, detectsEndpoint);
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("noTargets");
        QTest::addColumn<QString>("speechError");  // "", "sovri", "other"
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorKind");
        QTest::addColumn<bool>("monitorStarted");

        // On this platform the microphone's answer is whether the sound server lists a source; the
        // shortcut monitor needs only the X server, so it runs whatever the permissions say.
        QTest::newRow("no microphone, no accessibility either")
            << false << false << false << false << u""_s
            << SovriError::speechUnavailable(u"没有可用的麦克风"_s).errorDescription() << u"speechUnavailable"_s << true;
        // The missing permission ends the capture but not the shortcut monitor, so the shortcuts
        // go on working for a second attempt.
        QTest::newRow("accessibility missing")
            << true << false << false << false << u""_s << SovriError::permissionRequired(u"辅助功能"_s).errorDescription()
            << u"permissionRequired"_s << true;
        // The target language is missing in this row too. Only the secure field is reported, which
        // fixes that check as the earlier one.
        QTest::newRow("secure field, before the target")
            << true << true << true << true << u""_s << SovriError::secureField().errorDescription() << u"secureField"_s
            << true;
        QTest::newRow("translation without target")
            << true << true << false << true << u""_s
            << SovriError::translationUnavailable(u"请先选择翻译目标语言"_s).errorDescription()
            << u"translationUnavailable"_s << true;
        // A SovriError keeps its own sentence and is traced under the name of its case. The next
        // row shows the other path, where a general prefix is added and the C++ type name is
        // traced.
        QTest::newRow("speech fails with its own text")
            << true << true << false << false << u"sovri"_s
            << SovriError::speechUnavailable(u"无麦克风"_s).errorDescription() << u"speechUnavailable"_s << true;
        QTest::newRow("speech fails otherwise")
            << true << true << false << false << u"other"_s << u"语音输入失败：device busy"_s << u"std::runtime_error"_s
            << true;
    }
    void startFailures()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, accessibility);
        QFETCH(bool, secure);
        QFETCH(bool, noTargets);
        QFETCH(QString, speechError);
        QFETCH(QString, text);
        QFETCH(QString, errorKind);
        QFETCH(bool, monitorStarted);
        f.make();
        AppSession& s = f.s();
        // The session starts out believing that access is missing, so the start has to ask, and
        // the twin's answer set below decides how it goes on.
        s.setMicrophonePermission(false);
        f.twins->permissions->microphone = microphone;
        f.twins->permissions->accessibility = accessibility;
        CapturedContext context = ControllerFixture::textField();
        context.isSecureField = secure;
        // As the fallback this context answers every reading, so the secure flag holds however
        // often the start looks at the field.
        f.twins->context->contextScript.fallback = context;
        if (noTargets)
            s.modifyPreferences([](UserPreferences& p) { p.setTranslationLanguageIdentifiers({}); });
        if (speechError == u"sovri")
            f.twins->speech->startScript.pushError(SovriError::speechUnavailable(QStringLiteral("无麦克风")));
        else if (speechError == u"other")
            f.twins->speech->startScript.pushError(std::runtime_error("device busy"));

        // A translation is started in all rows because a missing target language matters to no
        // other mode; the remaining failures happen before or after that check.
        s.toggleCapture(CaptureMode::translation);
        f.settle();

        QCOMPARE(s.phase(), CapturePhase::failed);
        QCOMPARE(s.captureError(), text);
        QCOMPARE(s.partialTranscript(), text);
        QVERIFY(!s.isStartingCapture());
        QCOMPARE(s.activeSession(), std::nullopt);
        QCOMPARE(s.capture().captureGeneration(), std::nullopt);
        QCOMPARE(s.isHotkeyMonitorStarted(), monitorStarted);
        // A failure of a permission, the field or the target has to come before the service is
        // touched. Only the two rows in which the service itself fails may show a call to it.
        QCOMPARE(f.twins->log->count(QStringLiteral("speech.start")), speechError.isEmpty() ? 0 : 1);
        QCOMPARE(f.trace->finished.size(), 1);
        QCOMPARE(f.trace->finished.first().outcome(), CaptureTraceOutcome::failed);
        QCOMPARE(f.trace->finished.first().errorKind().value_or(QString()), errorKind);
        // The failed phase holds four seconds, then the session is idle again.
        f.advance(std::chrono::milliseconds(3990));
        QCOMPARE(s.phase(), CapturePhase::failed);
        // 3990 + 20 ms is 10 ms past the four seconds, so the return to idle is pinned to a window
        // of 20 ms around them.
        f.advance(std::chrono::milliseconds(20));
        QCOMPARE(s.phase(), CapturePhase::idle);
        QCOMPARE(s.captureError(), std::nullopt);
        QCOMPARE(s.partialTranscript(), QString());
    }

    // ---- Races

    void cancelledWhileTheMicrophoneIsAskedFor_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::newRow("granted") << true;
        QTest::newRow("denied") << false;
    }
    void cancelledWhileTheMicrophoneIsAskedFor()
    {
        QFETCH(bool, granted);
        f.make();
        AppSession& s = f.s();
        // Without this the start would skip the request and never arrive at the gate on which the
        // whole race depends.
        s.setMicrophonePermission(false);
        auto prompt = std::make_shared<Gate>();
        f.twins->permissions->microphoneRequestGate = prompt;
        f.twins->permissions->microphone = granted;
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        // Confirms that the first start is really waiting at the request; otherwise the cancel
        // below would hit some other step and the test would pass without testing the race.
        QCOMPARE(prompt->arrivals(), 1);
        s.cancelCapture(true);
        f.advance(std::chrono::milliseconds(400));  // the cleanup, back to idle
        // A capture started meanwhile is not disturbed by the answer.
        f.twins->permissions->microphoneRequestGate.reset();
        // The second start must not ask, because the request would complicate which answer belongs
        // to whom. It goes straight on to the closed context gate and stays in its starting state.
        s.setMicrophonePermission(true);  // granted meanwhile in the system's settings
        f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        const std::optional<QUuid> second = s.capture().captureGeneration();
        QVERIFY(second);
        f.twins->log->clear();

        // The first capture's question is answered only now, when that capture is long over and
        // another one owns the session.
        prompt->open();
        f.settle();

        // In the denied row the late answer also replaces the value set by hand above. The
        // permission is a fact about the system, so it is stored even though the capture that
        // asked is gone.
        QCOMPARE(s.microphonePermission(), granted);  // the answer is kept
        // The generation is what tells the two captures apart: it must still be the second one's
        // after the first one's answer has been handled.
        QCOMPARE(s.capture().captureGeneration(), second);
        QVERIFY(s.isStartingCapture());
        QCOMPARE(s.phase(), CapturePhase::idle);
        QVERIFY(!f.calls().contains(QStringLiteral("hotkeys.stop()")));
        // The first trace ends at its first mark. "permissionsChecked" would mean that the
        // cancelled start had continued after the answer.
        QCOMPARE(f.trace->milestonesOf(f.trace->begun.first().id()), names({"hudArmed"}));
        QCOMPARE(f.trace->finished.size(), 1);
        QCOMPARE(f.trace->finished.first().outcome(), CaptureTraceOutcome::cancelled);
    }

    void aStreamArrivingAfterTheCancelIsCancelled()
    {
        f.make();
        AppSession& s = f.s();
        auto starting = std::make_shared<Gate>();
        f.twins->speech->startScript.fallbackGate = starting;
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        // The start is now inside the service, which is the last moment at which a cancel can
        // overtake the stream.
        QCOMPARE(starting->arrivals(), 1);
        s.toggleCapture(CaptureMode::dictation);  // a second press while starting cancels
        QCOMPARE(s.phase(), CapturePhase::cancelled);
        f.settle();
        // The cancel above has already been sent to the service once. With the log cleared, the
        // single entry expected below belongs to the stream that arrives late.
        f.twins->log->clear();

        starting->open();
        f.settle();

        // A stream nobody wants has to be shut down again, or the microphone would stay open after
        // the cancel. No other call may accompany it.
        QCOMPARE(f.calls(), names({"speech.cancel()"}));
        QCOMPARE(s.activeSession(), std::nullopt);
        QCOMPARE(s.phase(), CapturePhase::cancelled);
        f.advance(std::chrono::milliseconds(400));
        QCOMPARE(s.phase(), CapturePhase::idle);
        QCOMPARE(f.trace->events.last(), QStringLiteral("finish(cancelled)"));
    }

    void theStartWaitsForTheSpeechPreparation()
    {
        f.make();
        AppSession& s = f.s();
        auto preparing = std::make_shared<Gate>();
        f.twins->speech->prepareScript.fallbackGate = preparing;
        // The preparation has to be under way before the toggle, so that the start finds it
        // running and joins the wait.
        s.prepareSpeechResources();
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        QVERIFY(s.isWaitingForSpeechResources());
        // While the preparation is running the service must not be asked to start; the call is
        // made only after the gate has opened.
        QCOMPARE(f.twins->log->count(QStringLiteral("speech.start")), 0);

        preparing->open();
        f.settle();

        QVERIFY(!s.isWaitingForSpeechResources());
        QCOMPARE(s.phase(), CapturePhase::listening);
    }

    void aCancelDuringThePreparationEndsTheWait()
    {
        f.make();
        AppSession& s = f.s();
        auto preparing = std::make_shared<Gate>();
        f.twins->speech->prepareScript.fallbackGate = preparing;
        s.prepareSpeechResources();
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        QVERIFY(s.isWaitingForSpeechResources());
        s.cancelCapture(true);
        // Checked without a settle() in between: the waiting flag falls with the cancel itself and
        // does not depend on the preparation ending.
        QVERIFY(!s.isWaitingForSpeechResources());
        f.advance(std::chrono::milliseconds(400));
        // The preparation completes after the cancel. The start that was waiting for it must not
        // wake up and reach the service.
        preparing->open();
        f.settle();
        QCOMPARE(f.twins->log->count(QStringLiteral("speech.start")), 0);
        QCOMPARE(s.phase(), CapturePhase::idle);
    }

    void aCancelledCaptureReturnsToIdleUnlessANewOneBegan()
    {
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        s.cancelCapture(false);
        QVERIFY(s.isCleaningCapture());
        QCOMPARE(s.phase(), CapturePhase::cancelled);
        QCOMPARE(f.trace->events.last(), QStringLiteral("finish(cancelled)"));
        // Runs the clean-up up to its pause. The service has been cancelled by then, but the
        // cleaning flag still refuses new starts.
        f.settle();
        QVERIFY(f.calls().contains(QStringLiteral("speech.cancel()")));
        QVERIFY(s.isCleaningCapture());  // until the 20 ms pause
        f.advance(std::chrono::milliseconds(20));
        QVERIFY(!s.isCleaningCapture());
        QCOMPARE(s.phase(), CapturePhase::cancelled);
        // A capture started within the 0.35 s keeps its state.
        f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
        // The clean-up is over but the phase still reads cancelled, and that phase alone does not
        // block a start.
        s.toggleCapture(CaptureMode::dictation);
        QVERIFY(s.isStartingCapture());
        // The 420 ms since the cancel exceed the 0.35 s after which the phase would return to
        // idle. That return is skipped for the new capture, and as a start does not set the phase
        // it goes on reading cancelled.
        f.advance(std::chrono::milliseconds(400));
        QCOMPARE(s.phase(), CapturePhase::cancelled);
        QVERIFY(s.isStartingCapture());
    }

    void aNewCaptureWithinTheFailuresFourSecondsKeepsItsPhase()
    {
        f.make();
        AppSession& s = f.s();
        f.twins->speech->startScript.pushError(SovriError::speechUnavailable(QStringLiteral("x")));
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::failed);
        f.advance(std::chrono::milliseconds(1000));
        QVERIFY(f.startListening());
        // 1000 + 3500 ms is half a second past the failure's four seconds. A return to idle that
        // did not look for a newer capture would have ended the listening one.
        f.advance(std::chrono::milliseconds(3500));
        QCOMPARE(s.phase(), CapturePhase::listening);
        QVERIFY(s.activeSession());
    }

    // A later failure within the first one's four seconds keeps its notice for its own four.
    void aLaterFailureKeepsItsOwnFourSeconds()
    {
        f.make();
        AppSession& s = f.s();
        // The script hands out one error per start, so the first toggle fails with the first text
        // and the second toggle with the second.
        f.twins->speech->startScript.pushError(SovriError::speechUnavailable(QStringLiteral("一")));
        f.twins->speech->startScript.pushError(SovriError::speechUnavailable(QStringLiteral("二")));
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::failed);
        f.advance(std::chrono::milliseconds(1000));
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        const QString second = SovriError::speechUnavailable(QStringLiteral("二")).errorDescription();
        QCOMPARE(s.captureError(), second);
        // 4.5 s have passed since the first failure but only 3.5 s since the second, so the first
        // one's timer has run out and must not have cleared the newer notice.
        f.advance(std::chrono::milliseconds(3500));
        QCOMPARE(s.phase(), CapturePhase::failed);
        QCOMPARE(s.captureError(), second);
        // Now 4.1 s after the second failure, whose own time is over.
        f.advance(std::chrono::milliseconds(600));
        QCOMPARE(s.phase(), CapturePhase::idle);
    }

    // A speech service whose cancel never returns: the clean-up gives up at its limit and logs
    // it; a cancelled capture then ends as failed with a text, a failed one keeps its own until
    // its four seconds are over; the next start proceeds.
    void aCancelThatNeverReturnsIsGivenUp_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::newRow("cancelled") << false;
        QTest::newRow("failed") << true;
    }
    void aCancelThatNeverReturnsIsGivenUp()
    {
        QFETCH(bool, failed);
        f.make();
        AppSession& s = f.s();
        f.twins->speech->cancelScript.fallbackGate = std::make_shared<Gate>();  // never opened
        if (failed) {
            // A start that fails inside the service also goes through the clean-up, so the same
            // hanging cancel is reached here without a listening capture.
            f.twins->speech->startScript.pushError(SovriError::speechUnavailable(u"x"_s));
            s.toggleCapture(CaptureMode::dictation);
        } else {
            QVERIFY(f.startListening());
            s.cancelCapture(false);
        }
        f.settle();
        QVERIFY(s.isCleaningCapture());
        // Stops 10 ms before the limit, where the clean-up must still be waiting; the 20 ms
        // further down then carry the clock 10 ms past it.
        f.advance(CaptureController::cleanupLimit - std::chrono::milliseconds(10));
        QVERIFY(s.isCleaningCapture());
        QCOMPARE(s.phase(), failed ? CapturePhase::failed : CapturePhase::cancelled);
        // The toggle is tried while the clean-up hangs. Nothing may begin, because the old capture
        // could still be holding the service.
        s.toggleCapture(CaptureMode::dictation);
        QCOMPARE(f.trace->begun.size(), 1);  // still refused while cleaning

        // The expected warning has to be announced before the clock passes the limit. Qt Test also
        // fails the function when an announced message does not appear, so this line checks the
        // logging too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"clean-up did not end within"_s));
        f.advance(std::chrono::milliseconds(20));
        QVERIFY(!s.isCleaningCapture());
        QCOMPARE(s.activeSession(), std::nullopt);
        // The failed capture gets no second text from the abandoned clean-up and is idle just past
        // the limit. The cancelled one has shown no error so far, so it turns to failed and needs
        // another four seconds.
        if (failed) {
            QCOMPARE(s.phase(), CapturePhase::idle);
        } else {
            const QString text = u"语音服务没有及时停止，本次录音已结束"_s;
            QCOMPARE(s.phase(), CapturePhase::failed);
            QCOMPARE(s.captureError(), text);
            QCOMPARE(s.partialTranscript(), text);
            f.advance(CaptureController::failedPhaseDuration);
            QCOMPARE(s.phase(), CapturePhase::idle);
        }

        // With the gate gone the next cancel can return normally, and the start below shows that
        // the abandoned clean-up has not left the session locked.
        f.twins->speech->cancelScript.fallbackGate.reset();
        QVERIFY(f.startListening());
        // Two captures in all: the one that was cleaned up and this one. The toggle refused in
        // between has left no trace.
        QCOMPARE(f.trace->begun.size(), 2);
    }

    void handsFreeAction_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<bool>("starts");
        QTest::newRow("listening becomes hands-free") << u"listening"_s << true << false;
        QTest::newRow("starting becomes hands-free") << u"starting"_s << true << false;
        // With nothing to convert, the action begins a capture of its own, which is hands-free
        // from the start.
        QTest::newRow("idle starts hands-free") << u"idle"_s << true << true;
    }
    void handsFreeAction()
    {
        QFETCH(QString, state);
        QFETCH(bool, handsFree);
        QFETCH(bool, starts);
        f.make();
        AppSession& s = f.s();
        if (state == u"listening")
            QVERIFY(f.startListening());
        else if (state == u"starting")
            f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
        if (state == u"starting")
            s.toggleCapture(CaptureMode::dictation);
        // Plays the part of a shortcut that is being held down, so the test can see whether the
        // switch to hands-free lets go of it.
        s.capture().setActiveHotkeyOrigin(HotkeyCaptureOrigin{QStringLiteral("held"), CaptureMode::dictation});
        // Taken after the state has been set up, so the difference below counts only what the
        // action itself begins.
        const int begun = int(f.trace->begun.size());

        s.enterHandsFreeMode(QStringLiteral("dictation"));

        QCOMPARE(s.isHandsFreeCapture(), handsFree);
        QCOMPARE(int(f.trace->begun.size()) - begun, starts ? 1 : 0);
        // A hands-free capture no longer belongs to a held key, so the origin has to be gone after
        // the conversion. The idle row is left out, as it converts nothing.
        if (!starts)
            QVERIFY(!s.capture().activeHotkeyOrigin());
    }

private:
    ControllerFixture f;
};

// As in any test class defined in a source file, moc's output must be included below it, since the
// class definition has to come first.
QTEST_MAIN(CaptureStartTest)
#include "tst_capturestart.moc"
