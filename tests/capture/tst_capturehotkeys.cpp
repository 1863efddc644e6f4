// Shortcuts to captures: the handling by activation style, gesture phase and capture state, the
// dispatch by action, the queue kept during a cleanup with its cancel-outs and replay, the
// definitions a trigger still belongs to, the consumer of the monitor's trigger stream, and the
// screen lock's cancel, which keeps a dictation already spoken.
#include "tests/support/capture/ControllerFixture.h"

#include "core/model/SovriError.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/hotkeys/HotkeySignature.h"

#include <QTest>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

// The two ids differ only in the modifier number, so a release carrying otherHeld matches the
// running capture in action, mode and activation and can be turned away by its definition alone.
const QString held = u"dictate:modifier:262144:plain:hold"_s;
const QString otherHeld = u"dictate:modifier:1310720:plain:hold"_s;

// Builds the value a monitor would send. The optional arguments stay empty unless a test needs
// them: a missing id is itself a case for isDefinitionCurrent, and pressedAt is passed only by
// dispatch(), which checks that a hands-free start does not take it as its origin.
HotkeyTrigger trigger(HotkeyAction action, ShortcutActivation activation, HotkeyGesturePhase phase,
                      std::optional<QString> definitionID = std::nullopt,
                      std::optional<MonotonicInstant> pressedAt = std::nullopt)
{
    return HotkeyTrigger(action, activation, phase, std::move(definitionID), pressedAt);
}

HotkeyTrigger press(HotkeyAction action, ShortcutActivation activation, std::optional<QString> id = std::nullopt)
{
    return trigger(action, activation, HotkeyGesturePhase::began, std::move(id));
}

HotkeyTrigger release(HotkeyAction action, ShortcutActivation activation, std::optional<QString> id = std::nullopt)
{
    return trigger(action, activation, HotkeyGesturePhase::ended, std::move(id));
}

constexpr auto hold = ShortcutActivation::hold;
constexpr auto toggle = ShortcutActivation::toggle;
constexpr auto began = HotkeyGesturePhase::began;
constexpr auto ended = HotkeyGesturePhase::ended;

}  // namespace

// QTest keeps column values by their meta type, so the types used in addColumn and QFETCH are
// declared to it. The macro specializes a Qt template and has to stand at global scope, outside
// the anonymous namespace above.
Q_DECLARE_METATYPE(sovri::ShortcutActivation)
Q_DECLARE_METATYPE(sovri::HotkeyGesturePhase)
Q_DECLARE_METATYPE(sovri::HotkeyAction)
Q_DECLARE_METATYPE(sovri::CaptureMode)
Q_DECLARE_METATYPE(sovri::HotkeyDefinition)

class CaptureHotkeysTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, so no capture, gate or queued trigger
    // carries over to the next. It also runs after tests that never call make(), such as
    // definitions(), so reset() has to accept a fixture that was not built.
    void cleanup() { f.reset(); }

    // Each row puts the session into a state, handles one trigger and reads the outcome at once.
    // The last three columns are what the session reports after that trigger: the hands-free and
    // quick flags, and whether a held shortcut is remembered as the origin of the capture.
    void handling_data()
    {
        QTest::addColumn<QString>("state");  // idle, held, toggled, starting, refused
        QTest::addColumn<ShortcutActivation>("activation");
        QTest::addColumn<HotkeyGesturePhase>("phase");
        QTest::addColumn<QString>("definition");
        QTest::addColumn<CaptureMode>("mode");
        QTest::addColumn<QString>("after");  // phase, or "starting"
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("origin");

        const auto d = CaptureMode::dictation;
        const auto t = CaptureMode::translation;
        // A hold press records its origin as soon as the start begins, before listening, so that a
        // release arriving during the start can find it.
        QTest::newRow("hold press starts") << u"idle"_s << hold << began << held << d << u"starting"_s << false
                                           << false << true;
        // A refused start must leave no origin behind: nothing is running that a later release
        // could finish.
        QTest::newRow("hold press refused") << u"refused"_s << hold << began << held << d << u"idle"_s << false
                                            << false << false;
        // The hands-free capture finishes, and the hold press does not become its origin. The
        // flags stay true because they still describe the capture being transcribed.
        QTest::newRow("hold press ends a hands-free capture")
            << u"toggled"_s << hold << began << held << d << u"transcribing"_s << true << true << false;
        // A repeated press of the shortcut already held changes nothing: the capture goes on and
        // keeps its origin, so the real release still finishes it.
        QTest::newRow("hold press of a held capture") << u"held"_s << hold << began << held << d << u"listening"_s
                                                      << false << false << true;
        QTest::newRow("hold release finishes") << u"held"_s << hold << ended << held << d << u"transcribing"_s
                                               << false << false << false;
        QTest::newRow("release of another definition") << u"held"_s << hold << ended << otherHeld << d
                                                       << u"listening"_s << false << false << true;
        // The id is the right one here and only the mode differs, so a release has to match the
        // origin in both definition and mode.
        QTest::newRow("release of the other mode") << u"held"_s << hold << ended << held << t << u"listening"_s
                                                   << false << false << true;
        // Nothing has been heard yet, so letting go during the start cancels instead of
        // transcribing.
        QTest::newRow("release while starting cancels") << u"starting"_s << hold << ended << held << d
                                                        << u"cancelled"_s << false << false << false;
        // The toggle that started this capture carried the same id as this release. It is ignored
        // all the same, because a toggle start records no origin to match.
        QTest::newRow("release without origin") << u"toggled"_s << hold << ended << held << d << u"listening"_s
                                                << true << true << false;
        // Quick comes from the quickDictateEnabled preference that handling() turns on for all
        // rows. The next row shows that translation stays out of it under the same preference.
        QTest::newRow("toggle press starts hands-free, quick")
            << u"idle"_s << toggle << began << u"t"_s << d << u"starting"_s << true << true << false;
        QTest::newRow("toggle translation is never quick")
            << u"idle"_s << toggle << began << u"t"_s << t << u"starting"_s << true << false << false;
        // The capture was started with the id in held and this press carries another one, yet it
        // finishes: a toggle is matched by mode, not by definition.
        QTest::newRow("second toggle press finishes")
            << u"toggled"_s << toggle << began << u"t"_s << d << u"transcribing"_s << true << true << false;
        // A toggle for translation neither finishes a running dictation nor switches its mode.
        QTest::newRow("toggle of the other mode") << u"toggled"_s << toggle << began << u"t"_s << t
                                                  << u"listening"_s << true << true << false;
        // Toggles act on the press; their release is dropped even when idle.
        QTest::newRow("toggle release") << u"idle"_s << toggle << ended << u"t"_s << d << u"idle"_s << false
                                        << false << false;
    }
    void handling()
    {
        QFETCH(QString, state);
        QFETCH(ShortcutActivation, activation);
        QFETCH(HotkeyGesturePhase, phase);
        QFETCH(QString, definition);
        QFETCH(CaptureMode, mode);
        QFETCH(QString, after);
        QFETCH(bool, handsFree);
        QFETCH(bool, quick);
        QFETCH(bool, origin);
        f.make();
        AppSession& s = f.s();
        s.modifyPreferences([](UserPreferences& p) { p.quickDictateEnabled = true; });
        // Holds the transcription open, so a finished capture is seen in transcribing and does not
        // run on to its delivery.
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        HotkeyTriggerQueue& queue = s.capture().hotkeyTriggers();
        if (state == u"held" || state == u"toggled") {
            // Both states start with the same id, so the rows differ by activation alone. The
            // context is not gated yet, which lets settle() bring the capture to listening.
            queue.handle(press(HotkeyAction::dictate, state == u"held" ? hold : toggle, held), CaptureMode::dictation);
            f.settle();
            QCOMPARE(s.phase(), CapturePhase::listening);
        } else if (state == u"starting") {
            // The start waits for its context behind this gate, which keeps the session in the
            // starting state while the trigger is handled.
            f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
            queue.handle(press(HotkeyAction::dictate, hold, held), CaptureMode::dictation);
        } else if (state == u"refused") {
            f.twins->identityMonitor->legacyRunning = true;
        }
        f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();  // a new start stays starting
        // Drops the calls made while the state was set up, so the count of monitor resets at the
        // end belongs to the trigger under test.
        f.twins->log->clear();

        queue.handle(trigger(HotkeyAction::dictate, activation, phase, definition), mode);

        // There is no settle() between handling and reading: the decision has to be visible as
        // soon as handle() returns. A start is told by isStartingCapture(), other outcomes by the
        // name of the phase.
        const QString observed = s.isStartingCapture() ? u"starting"_s : json::caseName(s.phase());
        QCOMPARE(observed, after);
        QCOMPARE(s.isHandsFreeCapture(), handsFree);
        QCOMPARE(s.isQuickDictateCapture(), quick);
        QCOMPARE(s.capture().activeHotkeyOrigin().has_value(), origin);
        // A cancel caused by letting go during the start also resets the monitor's transient
        // state, once. The cancel shortcut does not, as dispatch() checks.
        if (after == u"cancelled")
            QCOMPARE(f.twins->log->count(u"hotkeys.resetTransientState()"_s), 1);
    }

    void dispatch_data()
    {
        // The last two columns count how often the stored last result reached the deliverer and
        // how many triggers are still queued afterwards.
        QTest::addColumn<QString>("state");  // idle, listening, cleaning
        QTest::addColumn<HotkeyAction>("action");
        QTest::addColumn<HotkeyGesturePhase>("phase");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("pastes");
        QTest::addColumn<int>("pending");

        QTest::newRow("hands-free dictation toggles") << u"idle"_s << HotkeyAction::dictateHandsFree << began
                                                      << u"listening"_s << 0 << 0;
        QTest::newRow("hands-free translation toggles") << u"idle"_s << HotkeyAction::translateHandsFree << began
                                                        << u"listening"_s << 0 << 0;
        QTest::newRow("ask is ignored") << u"idle"_s << HotkeyAction::ask << began << u"idle"_s << 0 << 0;
        // The paste acts on the press only, so one stroke of the shortcut, press then release,
        // gives one paste and not two. The session stays idle: a paste is no capture.
        QTest::newRow("paste on the press") << u"idle"_s << HotkeyAction::pasteLastResult << began << u"idle"_s << 1
                                            << 0;
        QTest::newRow("no paste on the release") << u"idle"_s << HotkeyAction::pasteLastResult << ended
                                                 << u"idle"_s << 0 << 0;
        QTest::newRow("cancel on the press") << u"listening"_s << HotkeyAction::cancel << began << u"cancelled"_s
                                             << 0 << 0;
        QTest::newRow("cancel release does nothing") << u"listening"_s << HotkeyAction::cancel << ended
                                                     << u"listening"_s << 0 << 0;
        QTest::newRow("cancel outside a capture") << u"idle"_s << HotkeyAction::cancel << began << u"idle"_s << 0
                                                  << 0;
        // The queue holds one press before the cancel and none after it, so that press cannot
        // start a capture when the cleanup ends. The phase still reads cancelled because the
        // cleanup is kept waiting.
        QTest::newRow("cancel empties the cleanup's queue") << u"cleaning"_s << HotkeyAction::cancel << began
                                                            << u"cancelled"_s << 0 << 0;
    }
    void dispatch()
    {
        QFETCH(QString, state);
        QFETCH(HotkeyAction, action);
        QFETCH(HotkeyGesturePhase, phase);
        QFETCH(QString, after);
        QFETCH(int, pastes);
        QFETCH(int, pending);
        f.make();
        AppSession& s = f.s();
        // A text no scripted capture produces, so counting it in the deliverer counts pastes of
        // the last result and nothing else.
        s.setLastResult(u"上一次的结果"_s);
        HotkeyTriggerQueue& queue = s.capture().hotkeyTriggers();
        auto sweep = std::make_shared<Gate>();
        if (state != u"idle")
            QVERIFY(f.startListening());
        if (state == u"cleaning") {
            // Without this gate the speech cleanup could end before the triggers arrive, and the
            // press below would start a capture instead of being queued.
            f.twins->speech->cancelScript.fallbackGate = sweep;
            s.cancelCapture(false);
            queue.handle(press(HotkeyAction::dictate, hold, held), CaptureMode::dictation);
            // Checks the precondition: an empty queue at the end proves something only if it held
            // a trigger before.
            QCOMPARE(queue.pending().size(), 1);
        }
        // Holds a new start until dispatch() has returned; opening it then lets the capture go on
        // to listening, which is the phase the hands-free rows expect.
        f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();
        // A press time two seconds in the past, so that the origin taken from the trigger and the
        // one taken at its handling cannot be confused.
        const MonotonicInstant earlier = f.clock->monotonicNow() - std::chrono::seconds(2);

        queue.dispatch(trigger(action, toggle, phase, u"id"_s, earlier));
        f.twins->context->contextScript.fallbackGate->open();
        f.settle();

        QCOMPARE(s.isStartingCapture() ? u"starting"_s : json::caseName(s.phase()), after);
        QCOMPARE(int(f.deliverer->texts.count(u"上一次的结果"_s)), pastes);
        QCOMPARE(int(queue.pending().size()), pending);
        if (action == HotkeyAction::dictateHandsFree || action == HotkeyAction::translateHandsFree) {
            // A hands-free shortcut is a toggle of its plain action, timed from its handling.
            QVERIFY(s.isHandsFreeCapture());
            const CaptureTrace& trace = f.trace->begun.last();
            QVERIFY(trace.origin() > earlier);
            QCOMPARE(trace.mode(),
                     action == HotkeyAction::dictateHandsFree ? CaptureMode::dictation : CaptureMode::translation);
        }
        // The user's cancel shortcut ends a listening capture without resetting the monitor,
        // unlike the release during a start in handling().
        if (action == HotkeyAction::cancel && state == u"listening" && phase == began)
            QCOMPARE(f.twins->log->count(u"hotkeys.resetTransientState()"_s), 0);
        // Lets the waiting cleanup go before the fixture is reset. In the idle and listening
        // states nothing waits on this gate.
        sweep->open();
    }

    // The monitor's cancel when the screen locks, against the user's Escape, in each phase of a
    // dictation: what is still being listened to goes; what was spoken stays, undelivered.
    void aLockKeepsWhatWasSpoken_data()
    {
        // The column phase says where the capture is held when the cancel arrives, after where it
        // ends, and kept whether its text is saved, copied and shown as a recovery notice.
        QTest::addColumn<QString>("phase");  // listening, transcribing, enhancing, inserting
        QTest::addColumn<bool>("lock");      // else Escape
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("kept");
        QTest::newRow("lock while listening") << u"listening"_s << true << u"cancelled"_s << false;
        QTest::newRow("escape while transcribing") << u"transcribing"_s << false << u"cancelled"_s << false;
        // Same moment as the row above, other cause: Escape gives up the text, while a lock lets
        // the work finish and then fails the delivery, which is what leads to a recovery.
        QTest::newRow("lock while transcribing") << u"transcribing"_s << true << u"failed"_s << true;
        QTest::newRow("escape while polishing") << u"enhancing"_s << false << u"cancelled"_s << false;
        QTest::newRow("lock while polishing") << u"enhancing"_s << true << u"failed"_s << true;
        QTest::newRow("lock while the paste waits") << u"inserting"_s << true << u"failed"_s << true;
    }
    void aLockKeepsWhatWasSpoken()
    {
        QFETCH(QString, phase);
        QFETCH(bool, lock);
        QFETCH(QString, after);
        QFETCH(bool, kept);
        f.make();
        AppSession& s = f.s();
        // Remote intelligence puts a polishing step between transcription and paste. Without it
        // the capture would not stop in enhancing, and the scripted polished text would not be
        // used.
        s.modifyPreferences([](UserPreferences& p) {
            p.setIntelligenceMode(IntelligenceMode::remote);
            p.remoteProvider.apiKey = u"sk-test"_s;
        });
        // The cancel comes through the monitor's stream in this test, so its consumer has to be
        // running before anything is fired.
        s.startHotkeyMonitor(true);
        // One gate for each stage after listening. A closed gate stops the capture there, and
        // opening them in order moves it from transcribing to enhancing to inserting.
        auto stopping = std::make_shared<Gate>();
        auto polishing = std::make_shared<Gate>();
        auto pasting = std::make_shared<Gate>();
        // The transcription lacks the final full stop that the polished result has. The checks at
        // the end ask for the text with the stop, so they show that polishing still completed when
        // the lock came during the transcription.
        f.twins->speech->stopScript.push(SpeechTranscription{u"你好"_s, u"zh_CN"_s, 2.5, std::nullopt}, stopping);
        f.intelligence->processScript.push(IntelligenceResult{.text = u"你好。"_s,
                                                              .disposition = IntelligenceDisposition::insert,
                                                              .url = std::nullopt,
                                                              .modelIdentifier = u"model-a"_s,
                                                              .source = IntelligenceResultSource::remote},
                                           polishing);
        // A paste under way when the screen locks is refused by the deliverer for that reason.
        ScriptedDeliverer::Answer refused;
        // The failure comes before the commit: the deliverer has recorded the text it was given,
        // but nothing was written to the target.
        refused.outcome = ScriptedDeliverer::Outcome::failsBeforeCommit;
        refused.error = std::make_exception_ptr(SovriError::secureField());
        refused.beforeCommit = pasting;
        f.deliverer->answers.append(refused);
        QVERIFY(f.startListening());
        // Taken while the session is active, as the history entry is looked up by this id after
        // the capture has ended.
        const QUuid captureID = s.activeSession()->id();
        // Walks to the wanted phase by opening only the gates before it. For enhancing, stopping
        // is opened and polishing stays closed; the settle() after each step lets the work arrive
        // at the next gate.
        if (phase != u"listening") {
            s.finishCapture();
            f.settle();
            if (phase != u"transcribing")
                stopping->open();
            f.settle();
            if (phase == u"inserting")
                polishing->open();
            f.settle();
        }
        QCOMPARE(json::caseName(s.phase()), phase);

        // Fired from another thread, as the monitor would do it, so the session handles the
        // trigger only when its own event loop runs.
        fireFromMonitorThread(*f.twins->hotkeys, lock ? HotkeyTrigger::secureInputCancel()
                                                      : press(HotkeyAction::cancel, toggle));
        // The cancel must be handled while the capture is still held in its phase. Opening the
        // gates first would let the work run past the point the row is about.
        f.settle();
        stopping->open();
        polishing->open();
        pasting->open();
        // The wait also stops at idle, so a capture that ends the wrong way is reported by the
        // comparison below with the phase it reached.
        QVERIFY(f.advanceUntil([&] { return json::caseName(s.phase()) == after || s.phase() == CapturePhase::idle; }));

        QCOMPARE(json::caseName(s.phase()), after);
        const auto entry = std::find_if(f.twins->history->stored.cbegin(), f.twins->history->stored.cend(),
                                        [&](const HistoryEntry& e) { return e.id == captureID; });
        QCOMPARE(entry != f.twins->history->stored.cend(), kept);
        QCOMPARE(int(f.twins->log->count(u"recoveryText.copyForRecovery(你好。)"_s)), kept ? 1 : 0);
        QCOMPARE(s.recoveryPresentation().has_value(), kept);
        // Typed nowhere: only a paste already waiting when the screen locked reached the deliverer.
        QCOMPARE(int(f.deliverer->texts.size()), phase == u"inserting" ? 1 : 0);
        // In the inserting row the text was handed over but refused, so the number of commits
        // stays at zero there too.
        QCOMPARE(f.deliverer->commits, 0);
        // What follows reads through entry, which is the end iterator when nothing was stored.
        if (!kept)
            return;
        QCOMPARE(entry->status, HistoryStatus::failed);
        QCOMPARE(entry->finalText, u"你好。"_s);
        // The same message in all rows that keep the text, including those where the deliverer was
        // not reached and its scripted refusal played no part.
        QCOMPARE(s.captureError(), SovriError::secureField().errorDescription());
        QCOMPARE(s.recoveryPresentation()->text, u"你好。"_s);
        // The text also becomes the last result, so the paste shortcut can still deliver it later.
        QCOMPARE(s.lastResult(), u"你好。"_s);
        QCOMPARE(f.trace->finished.last().outcome(), CaptureTraceOutcome::deliveryFailed);
    }

    // Each item: "+" press or "-" release, "h" hold or "t" toggle, the definition, the mode ("d"/"t").
    void queueDuringCleanup_data()
    {
        QTest::addColumn<QStringList>("triggers");
        QTest::addColumn<int>("queued");
        // The release takes its own queued press away, so a shortcut tapped during the cleanup
        // leaves nothing to replay.
        QTest::newRow("press and release of one held shortcut") << QStringList{u"+h:A:d"_s, u"-h:A:d"_s} << 0;
        // The second press undoes the first, as it would for a running capture. In the next row
        // the modes differ, so neither undoes the other and both stay.
        QTest::newRow("two toggle presses") << QStringList{u"+t:T:d"_s, u"+t:T:d"_s} << 0;
        QTest::newRow("toggles of two modes") << QStringList{u"+t:T:d"_s, u"+t:U:t"_s} << 2;
        // A repeat of a hold press already queued is not added, otherwise one release would leave
        // a press behind.
        QTest::newRow("a held press once") << QStringList{u"+h:A:d"_s, u"+h:A:d"_s} << 1;
        QTest::newRow("the release of another shortcut") << QStringList{u"+h:A:d"_s, u"-h:B:d"_s} << 1;
        QTest::newRow("the release of the other mode") << QStringList{u"+h:A:d"_s, u"-h:A:t"_s} << 1;
        QTest::newRow("a toggle release") << QStringList{u"-t:T:d"_s} << 0;
    }
    void queueDuringCleanup()
    {
        QFETCH(QStringList, triggers);
        QFETCH(int, queued);
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        // The clock is not advanced and the event loop is not run after this, so the cleanup
        // cannot end while the triggers are handled.
        s.cancelCapture(false);
        for (const QString& item : triggers) {
            // For "+h:A:d" the sign is cut off and the rest splits into "h", "A" and "d":
            // activation, definition and mode. The sign is read separately below to choose press
            // or release.
            const QStringList parts = item.mid(1).split(u':');
            const bool translation = parts.at(2) == u"t";
            const HotkeyAction action = translation ? HotkeyAction::translate : HotkeyAction::dictate;
            s.capture().hotkeyTriggers().handle(
                trigger(action, parts.at(0) == u"h" ? hold : toggle, item.startsWith(u'+') ? began : ended, parts.at(1)),
                translation ? CaptureMode::translation : CaptureMode::dictation);
        }
        QCOMPARE(int(s.capture().hotkeyTriggers().pending().size()), queued);
        // Only the capture that was cancelled has begun: handling during a cleanup queues or drops
        // a trigger but does not start one.
        QCOMPARE(f.trace->begun.size(), 1);
    }

    void aHeldPressIsReplayedAfterTheCleanup()
    {
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        s.cancelCapture(false);
        HotkeyTriggerQueue& queue = s.capture().hotkeyTriggers();
        queue.handle(press(HotkeyAction::dictate, hold, held), CaptureMode::dictation);
        f.advance(std::chrono::milliseconds(20));  // the cleanup's pause
        f.settle();
        // Replayed at once after idle: a new capture, which the later release finishes.
        QCOMPARE(f.trace->begun.size(), 2);
        QCOMPARE(s.phase(), CapturePhase::listening);
        QVERIFY(queue.pending().isEmpty());
        // Set after the replayed start is listening, so that the release below can be observed in
        // transcribing.
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        // The release carries the id of the press that was queued. It finishes the capture only
        // because the replay went through the normal handling and recorded that press as the
        // origin.
        queue.handle(release(HotkeyAction::dictate, hold, held), CaptureMode::dictation);
        QCOMPARE(s.phase(), CapturePhase::transcribing);
    }

    // The counterpart of the replay above: here the cleanup follows a failed start and not a
    // cancel, and a press made during it must not begin a second capture once the session is idle.
    void aPressDuringAFailuresCleanupNeverStarts()
    {
        f.make();
        AppSession& s = f.s();
        f.twins->speech->cancelScript.fallbackGate = std::make_shared<Gate>();  // the cleanup waits
        f.twins->speech->startScript.pushError(SovriError::speechUnavailable(u"x"_s));
        s.toggleCapture(CaptureMode::dictation);
        f.settle();
        // Without this check a press handled outside the cleanup would make the rest of the test
        // meaningless.
        QVERIFY(s.isCleaningCapture());
        s.capture().hotkeyTriggers().handle(press(HotkeyAction::dictate, hold, held), CaptureMode::dictation);
        f.twins->speech->cancelScript.fallbackGate->open();
        // Far longer than the 20 milliseconds of a cleanup's pause, so a replay that was merely
        // late would show in the count.
        f.advance(std::chrono::seconds(5));
        QCOMPARE(f.trace->begun.size(), 1);
        QCOMPARE(s.phase(), CapturePhase::idle);
    }

    // A trigger is matched by what its id means, not by its spelling, because a monitor can report
    // a shortcut in another form than the stored one. The rows cover forms that must match and
    // near misses that must not.
    void definitions_data()
    {
        QTest::addColumn<HotkeyDefinition>("stored");
        QTest::addColumn<HotkeyAction>("action");
        QTest::addColumn<ShortcutActivation>("activation");
        QTest::addColumn<QString>("reported");  // the id the trigger carries
        QTest::addColumn<bool>("current");

        const HotkeyDefinition fn{HotkeyAction::dictate, std::nullopt, 0, true, hold, u"Fn"_s};
        // Stored as key 59 with no modifiers, while the trigger reports modifier 262144 with no
        // key. Both have to fold to the same shortcut.
        const HotkeyDefinition controlKey{HotkeyAction::dictate, 59, 0, false, hold, u"⌃"_s};
        const HotkeyDefinition pressed{HotkeyAction::translate, 9, ModifierFlag::control, false,
                                       ShortcutActivation::doublePress, u"⌃V"_s};
        QTest::newRow("stored id") << fn << HotkeyAction::dictate << hold << fn.id() << true;
        QTest::newRow("Fn as a modifier bit") << fn << HotkeyAction::dictate << hold
                                              << u"dictate:modifier:8388608:fn:hold"_s << true;
        QTest::newRow("modifier key folded") << controlKey << HotkeyAction::dictate << hold
                                             << u"dictate:modifier:262144:plain:hold"_s << true;
        // The definition is stored as a double press, but its trigger arrives as a toggle with
        // "toggle" in the id; the two count as the same activation.
        QTest::newRow("double press as toggle") << pressed << HotkeyAction::translate << toggle
                                                << u"translate:9:262144:plain:toggle"_s << true;
        // The id is the one accepted two rows above. Only the activation of the trigger differs,
        // so a matching id is not enough; the next row shows the same for the action.
        QTest::newRow("other activation") << controlKey << HotkeyAction::dictate << toggle
                                          << u"dictate:modifier:262144:plain:hold"_s << false;
        QTest::newRow("other action") << controlKey << HotkeyAction::translate << hold
                                      << u"dictate:modifier:262144:plain:hold"_s << false;
        QTest::newRow("removed definition") << controlKey << HotkeyAction::dictate << hold << u"gone"_s << false;
    }
    void definitions()
    {
        QFETCH(HotkeyDefinition, stored);
        QFETCH(HotkeyAction, action);
        QFETCH(ShortcutActivation, activation);
        QFETCH(QString, reported);
        QFETCH(bool, current);
        QCOMPARE(HotkeyTriggerQueue::isDefinitionCurrent(press(action, activation, reported), {stored}), current);
    }

    void cancelAndMissingIdsAreJudgedBeforeTheList()
    {
        // A cancel carries no definition and passes even with an empty list, so it cannot be lost
        // when shortcuts are edited. A dictation without an id is refused even against the full
        // default list.
        QVERIFY(HotkeyTriggerQueue::isDefinitionCurrent(press(HotkeyAction::cancel, toggle), {}));
        QVERIFY(!HotkeyTriggerQueue::isDefinitionCurrent(press(HotkeyAction::dictate, toggle), defaultHotkeys()));
    }

    // ---- The consumer of the monitor's stream

    void triggersFromTheMonitorThreadReachTheController()
    {
        f.make();
        AppSession& s = f.s();
        s.startHotkeyMonitor(true);
        // The consumer drops triggers whose definition is not in the preferences, so the id has to
        // be that of a real default shortcut.
        const QString ctrl = defaultHotkeys().first().id();
        // Keeps the first press in the starting state, so the second one arrives before listening;
        // there it cancels, where a listening capture would be finished.
        f.twins->context->contextScript.fallbackGate = std::make_shared<Gate>();

        fireFromMonitorThread(*f.twins->hotkeys, press(HotkeyAction::dictate, toggle, ctrl));
        f.settle();
        QVERIFY(s.isStartingCapture());
        // A second press of the same toggle while starting cancels.
        fireFromMonitorThread(*f.twins->hotkeys, press(HotkeyAction::dictate, toggle, ctrl));
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::cancelled);
    }

    void staleTriggersAreDropped_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("pushed before the monitor stopped") << u"stopped"_s;
        QTest::newRow("pushed before a restart") << u"restarted"_s;
        QTest::newRow("a shortcut is being recorded") << u"recording"_s;
        QTest::newRow("its definition was removed") << u"removed"_s;
    }
    void staleTriggersAreDropped()
    {
        QFETCH(QString, why);
        f.make();
        AppSession& s = f.s();
        s.startHotkeyMonitor(true);
        const QString ctrl = defaultHotkeys().first().id();
        // Not followed by settle(): the trigger lies in the stream, not yet consumed, while the
        // state changes below.
        fireFromMonitorThread(*f.twins->hotkeys, press(HotkeyAction::dictate, toggle, ctrl));
        // Between the push and the consumer's turn:
        if (why == u"stopped") {
            s.stopHotkeyMonitor();
        } else if (why == u"restarted") {
            s.stopHotkeyMonitor();
            // The monitor runs again and the definition still exists, so only the restart itself
            // can make this trigger stale.
            s.startHotkeyMonitor(true);
        } else if (why == u"recording") {
            s.setShortcutConfigurationActive(true);
        } else {
            // Removes the definition whose id the waiting trigger carries, which is the first one
            // in the list.
            s.modifyPreferences([](UserPreferences& p) { p.hotkeys.removeFirst(); });
        }
        f.settle();

        QVERIFY(!s.isCaptureInProgress());
        QVERIFY(f.trace->begun.isEmpty());
        // A stale trigger must not be queued either, or it would start a capture later.
        QVERIFY(s.capture().hotkeyTriggers().pending().isEmpty());
    }

private:
    ControllerFixture f;
};

QTEST_MAIN(CaptureHotkeysTest)
#include "tst_capturehotkeys.moc"
