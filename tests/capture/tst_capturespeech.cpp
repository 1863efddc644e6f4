// A listening capture: its speech events, the end of speech in quick dictation, the stream's
// failure, the recording timer with its limit on the monotonic clock, the silence warning and the
// model-status poll.
#include "tests/support/capture/ControllerFixture.h"
#include "tests/support/speech/ScriptedSpeech.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "linux/speech/WhisperSpeechService.h"

#include <QSignalSpy>
#include <QTest>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

// "l0.5" a level, "p:text" partial, "f:text" final, "a:text" availability, "s" speech started,
// "e" silence elapsed.
SpeechEvent eventOf(const QString& item)
{
    // The level branch takes any item beginning with "l" and reads the rest as a number, so
    // "l0.05" gives 0.05. toFloat() is called without its ok flag, and a row with a malformed
    // number would push level 0 without a complaint.
    if (item.startsWith(u'l'))
        return SpeechEvent::audioLevel(item.mid(1).toFloat());
    // The two bare signals have to be matched whole before the text is split off. Past this point
    // "s" would reach the default branch and turn into an availability event with an empty text.
    if (item == u"s")
        return SpeechEvent::speechStarted();
    if (item == u"e")
        return SpeechEvent::silenceElapsed();
    // Drops the letter and the colon, so "f:ab" leaves "ab". An item must not be empty, because
    // at(0) below needs a character to read.
    const QString text = item.mid(2);
    switch (item.at(0).unicode()) {
    case 'p': return SpeechEvent::partial(text);
    case 'f': return SpeechEvent::finalTranscript(text);
    // Any other letter ends up here too, so a mistyped prefix in a data row shows as an
    // availability text and not as an unknown event.
    default: return SpeechEvent::availability(text);
    }
}

// Only the state varies between the statuses of the poll tests. The remaining fields are fixed,
// which lets those tests compare the state alone.
LocalModelStatus status(LocalModelState state)
{
    return LocalModelStatus(state, u"model"_s, 0, QString(), 0, 0);
}

}  // namespace

// Each test function calls f.make() itself, scripts the twins that stand behind the session, and
// then moves the scripted clock with f.advance() or lets pending work run with f.settle(). A gate
// that is left closed holds the capture in the phase under test, which would otherwise pass on by
// itself.
class CaptureSpeechTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every function and every data row, also when a failed check has
    // returned early, so the fixture is dropped without the test having to reach its last line.
    void cleanup() { f.reset(); }

    void events_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("stable");
        QTest::addColumn<float>("level");
        QTest::addColumn<QString>("phase");

        // Each event replaces the text and is not appended to it: "a", "ab", "abc" ends as "abc".
        // The flag has been true after the final "ab" and must fall back when the next partial
        // arrives.
        QTest::newRow("the latest text, stable only when final")
            << false << QStringList{u"p:a"_s, u"f:ab"_s, u"p:abc"_s} << u"abc"_s << false << 0.0f << u"listening"_s;
        QTest::newRow("a final") << false << QStringList{u"p:a"_s, u"f:ab"_s} << u"ab"_s << true << 0.0f
                                 << u"listening"_s;
        // An availability message shares the transcript field with the recognised text. It also
        // has to clear the stable flag that the final before it had set, or a status line would
        // pass for a finished transcript.
        QTest::newRow("availability replaces the text")
            << false << QStringList{u"f:ab"_s, u"a:正在准备"_s} << u"正在准备"_s << false << 0.0f << u"listening"_s;
        // The second level is far below the first, so a held peak or a running average would give
        // something other than 0.05.
        QTest::newRow("levels stored unchanged") << false << QStringList{u"l0.7"_s, u"l0.05"_s} << QString() << false
                                                 << 0.05f << u"listening"_s;
        // Quick dictation ends on silence only after speech has started. Without that condition a
        // user who pauses before the first word would lose the capture.
        QTest::newRow("silence before speech keeps listening")
            << true << QStringList{u"e"_s} << QString() << false << 0.0f << u"listening"_s;
        // The same silence now finishes the capture, because "s" came first. The partial text
        // stays in place and remains unstable, as no final event has arrived.
        QTest::newRow("silence after speech finishes")
            << true << QStringList{u"s"_s, u"p:好"_s, u"e"_s} << u"好"_s << false << 0.0f << u"transcribing"_s;
        QTest::newRow("outside quick dictation both signals do nothing")
            << false << QStringList{u"s"_s, u"e"_s} << QString() << false << 0.0f << u"listening"_s;
    }
    void events()
    {
        QFETCH(bool, quick);
        QFETCH(QStringList, events);
        QFETCH(QString, transcript);
        QFETCH(bool, stable);
        QFETCH(float, level);
        QFETCH(QString, phase);
        f.make();
        AppSession& s = f.s();
        // Holds the service's stop open, so that a capture finished by silence can be observed in
        // transcribing and does not run on to its result.
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        // The arguments after the mode are hands-free, quick dictation and the instant of the key
        // press, which is absent here.
        s.capture().startCapture(CaptureMode::dictation, true, quick, std::nullopt);
        f.settle();
        QCOMPARE(s.phase(), CapturePhase::listening);
        for (const QString& item : events)
            f.push(eventOf(item));
        QCOMPARE(s.partialTranscript(), transcript);
        QCOMPARE(s.partialTranscriptIsStable(), stable);
        QCOMPARE(s.audioLevel(), level);
        QCOMPARE(json::caseName(s.phase()), phase);
    }

    void anEventAfterTheCaptureEndedChangesNothing()
    {
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        // The producer is copied before the cancel, so the test keeps its own handle on the old
        // stream and can push into it after the session has let go of the capture.
        EventStreamProducer<SpeechEvent> events = *f.twins->speech->events;
        s.cancelCapture(false);
        events.push(SpeechEvent::partial(u"late"_s));
        f.settle();
        QCOMPARE(s.partialTranscript(), QString());
    }

    void theStreamsFailure_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        // An exception of a foreign type is shown as a general prefix followed by its what() text,
        // while a SovriError in the next row brings a complete sentence and gets no prefix.
        QTest::newRow("not one of ours") << u"other"_s << u"语音输入失败：stream broke"_s;
        QTest::newRow("its own text") << u"sovri"_s << SovriError::speechUnavailable(u"断开"_s).errorDescription();
        // Nobody cancelled this capture: the service gave up by itself.
        QTest::newRow("the service's own cancellation") << u"cancelled"_s << u"语音输入失败：已取消"_s;
    }
    void theStreamsFailure()
    {
        QFETCH(QString, error);
        QFETCH(QString, text);
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        // Two seconds are run up first, since the check for zero further down would prove nothing
        // about a reset if the timer had never ticked.
        f.advance(std::chrono::seconds(2));
        QCOMPARE(s.captureElapsed(), 2.0);
        if (error == u"other")
            f.twins->speech->events->finishWithError(std::runtime_error("stream broke"));
        else if (error == u"sovri")
            f.twins->speech->events->finishWithError(SovriError::speechUnavailable(u"断开"_s));
        else
            f.twins->speech->events->finishWithError(CancellationError());
        f.settle();

        QCOMPARE(s.phase(), CapturePhase::failed);
        QCOMPARE(s.captureError(), text);
        // The failure text is written to the transcript as well as to the error, so both have to
        // be checked here and both have to be cleared later.
        QCOMPARE(s.partialTranscript(), text);
        QCOMPARE(s.activeSession(), std::nullopt);
        QVERIFY(!s.capture().timers().isCaptureTimerRunning());
        QCOMPARE(s.captureElapsed(), 0.0);
        // This holds for the CancellationError row too: an end that the user did not ask for is
        // traced as failed, not as cancelled.
        QCOMPARE(f.trace->finished.last().outcome(), CaptureTraceOutcome::failed);
        f.advance(std::chrono::seconds(4));
        QCOMPARE(s.phase(), CapturePhase::idle);
        QCOMPARE(s.captureError(), std::nullopt);
        // The HUD is gone; the session's notice keeps the text.
        QCOMPARE(s.hudVisualState(), CaptureHUDVisualState::idleHidden);
        QCOMPARE(s.currentError(), text);
    }

    // No speech model and the model hub out of reach: the session's preparation and a capture
    // that waits for the download itself say the same, and the text names the speech model.
    void aMissingSpeechModelWhoseDownloadFailedReadsTheSameInEveryPath()
    {
        // The callback exchanges one dependency of the set: the speech service is the real one,
        // running on a scripted audio backend and scripted engines, so the error text comes from
        // the production path and not from a twin.
        f.make(false, std::nullopt, [&](AppDependencies& set) {
            auto resources = std::make_shared<WhisperSpeechResources>(f.folder->path() + u"/speech"_s,
                                                                      QUrl(u"http://127.0.0.1:9"_s));
            set.speech = std::make_shared<WhisperSpeechService>(std::make_shared<ScriptedAudioBackend>(),
                                                                std::move(resources), std::make_shared<ScriptedEngines>());
        });
        AppSession& s = f.s();
        const QString expected = u"语音识别暂不可用：没有语音模型，下载失败：无法连接模型仓库，请检查网络"_s;

        // The spy is connected before the preparation is started; a signal sent earlier than that
        // would not be counted and the wait below would not end.
        QSignalSpy prepared(&s, &AppSession::speechPreparationFinished);
        s.prepareSpeechResources();
        // The connection attempt is a real one, so its end cannot be given as a number of scripted
        // milliseconds; the test waits for the signal instead.
        QVERIFY(f.advanceUntil([&] { return !prepared.isEmpty(); }));
        QCOMPARE(s.speechResourceStatus().state, LanguageResourceState::failed);
        QCOMPARE(s.speechResourceStatus().message, expected);

        // The preparation has already failed at this point. The capture must still make its own
        // attempt and arrive at the same text, now as the error of a failed capture.
        s.toggleCapture(CaptureMode::dictation);
        QVERIFY(f.advanceUntil([&] { return s.phase() == CapturePhase::failed; }));
        QCOMPARE(s.captureError(), expected);
        QVERIFY(f.advanceUntil([&] { return s.phase() == CapturePhase::idle; }));
        QCOMPARE(s.currentError(), expected);
    }

    // Finishing differs from cancelling in what happens to the stream: after a finish the last
    // words may still arrive and are taken, after a cancel they are ignored.
    void aFinishedCaptureKeepsHandlingLateEvents()
    {
        f.make();
        AppSession& s = f.s();
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        QVERIFY(f.startListening());
        s.finishCapture();
        f.push(SpeechEvent::finalTranscript(u"最后"_s));
        QCOMPARE(s.partialTranscript(), u"最后"_s);
        QCOMPARE(s.phase(), CapturePhase::transcribing);
    }

    // ---- The recording timer

    void theTimerTicksAndFinishesAtTheLimit()
    {
        f.make();
        AppSession& s = f.s();
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        QVERIFY(f.startListening());
        QCOMPARE(s.captureElapsed(), 0.0);
        // One millisecond short of 480 s the last whole-second tick was the one at 479 s, so the
        // shown value lags behind the clock by almost a second.
        f.advance(std::chrono::milliseconds(479999));
        QCOMPARE(s.captureElapsed(), 479.0);  // ticks a second apart
        f.advance(std::chrono::milliseconds(1));
        QCOMPARE(s.captureElapsed(), 480.0);
        f.advance(std::chrono::milliseconds(100));
        QCOMPARE(s.captureElapsed(), 480.1);  // ten a second from 480 s
        // The total is now 479,999 + 1 + 100 + 59,799 = 539,899 ms. The latest tenth was shown at
        // 539.8 s, and the limit of 540 s is still 101 ms away.
        f.advance(std::chrono::milliseconds(59799));
        QCOMPARE(s.phase(), CapturePhase::listening);
        QCOMPARE(s.captureElapsed(), 539.8);
        f.advance(std::chrono::milliseconds(101));
        QCOMPARE(s.phase(), CapturePhase::transcribing);
        QVERIFY(!s.capture().timers().isCaptureTimerRunning());
        // The limit is reached by adding up many steps, so the elapsed value is compared with a
        // small tolerance and not for equality.
        QVERIFY(qAbs(s.captureElapsed() - 540.0) < 1e-6);
        QVERIFY(f.trace->milestonesOf(f.trace->begun.first().id()).contains(u"stopRequested"_s));
    }

    void aStepOfTheWallClockNeitherEndsNorExtendsTheCapture()
    {
        f.make();
        AppSession& s = f.s();
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        QVERIFY(f.startListening());
        const QDateTime startedAt = s.activeSession()->startedAt();
        f.advance(std::chrono::seconds(10));
        // Were the elapsed time taken from the wall clock, this hour would exceed the 540 s limit
        // and end the capture on the next tick.
        f.clock->setWallTime(f.clock->now().addSecs(3600));  // the clock jumps an hour ahead
        f.advance(std::chrono::seconds(1));
        QCOMPARE(s.phase(), CapturePhase::listening);
        QCOMPARE(s.captureElapsed(), 11.0);
        f.clock->setWallTime(f.clock->now().addSecs(-7200));  // and two hours back
        // 10 + 1 + 529 makes exactly 540 s of monotonic time. With a wall clock set two hours
        // back, a capture measured by it would still be running here.
        f.advance(std::chrono::seconds(529));
        QCOMPARE(s.phase(), CapturePhase::transcribing);
        QCOMPARE(s.activeSession()->startedAt(), startedAt);  // the entry's date stays the wall date
    }

    void aFinishStopsTheTimerAndKeepsTheElapsedTime()
    {
        f.make();
        AppSession& s = f.s();
        f.twins->speech->stopScript.fallbackGate = std::make_shared<Gate>();
        QVERIFY(f.startListening());
        f.advance(std::chrono::seconds(300));
        s.finishCapture();
        // After a finish the elapsed time stays at 300 s, in contrast to a failure, which sets it
        // back to zero.
        f.advance(std::chrono::seconds(5));
        QCOMPARE(s.captureElapsed(), 300.0);
        QVERIFY(!s.capture().timers().isCaptureTimerRunning());
    }

    void aReplacedCapturesTimerLeavesTheNewOneAlone()
    {
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        f.advance(std::chrono::milliseconds(500));
        s.cancelCapture(false);
        // Long enough for the cancelled capture's clean-up and its return to idle, as a start is
        // refused while the clean-up is running.
        f.advance(std::chrono::milliseconds(400));
        QVERIFY(f.startListening());
        f.advance(std::chrono::milliseconds(600));  // the old timer's tick is due here
        QCOMPARE(s.captureElapsed(), 0.0);
        // The second capture began at 900 ms of the test's time. Its first tick is therefore due
        // at 1900 ms, which is reached only here, and a tick of the first timer at 1000 ms must
        // not have counted for it.
        f.advance(std::chrono::milliseconds(400));
        QCOMPARE(s.captureElapsed(), 1.0);
    }

    // ---- The silence warning

    void silenceIsWarnedAboutOnce()
    {
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        f.push(SpeechEvent::audioLevel(0.19f));  // below voice
        // The warning is due after three seconds without voice: 2750 ms is still too early, and
        // the 250 ms that follow complete the three seconds.
        f.advance(std::chrono::milliseconds(2750));
        QVERIFY(!s.isSilenceWarningVisible());
        f.advance(std::chrono::milliseconds(250));
        QVERIFY(s.isSilenceWarningVisible());
        f.advance(std::chrono::seconds(10));
        QVERIFY(s.isSilenceWarningVisible());  // it stays while silence lasts
        f.push(SpeechEvent::audioLevel(0.2f));  // exactly voice
        QVERIFY(!s.isSilenceWarningVisible());
        // Voice after the warning stops the monitor for good, which is why the thirty silent
        // seconds below cannot bring up a second one.
        QVERIFY(!s.capture().timers().isSilenceMonitorRunning());
        f.advance(std::chrono::seconds(30));
        QVERIFY(!s.isSilenceWarningVisible());  // no second warning
    }

    void voiceDelaysTheWarning()
    {
        f.make();
        AppSession& s = f.s();
        QVERIFY(f.startListening());
        f.advance(std::chrono::seconds(2));
        f.push(SpeechEvent::audioLevel(0.5f));
        // This is 4.75 s after the start but only 2.75 s after the voice, so a wait counted from
        // the start would already have shown the warning.
        f.advance(std::chrono::milliseconds(2750));
        QVERIFY(!s.isSilenceWarningVisible());
        f.advance(std::chrono::milliseconds(500));
        QVERIFY(s.isSilenceWarningVisible());
    }

    void theWarningNamesTheMicrophone_data()
    {
        QTest::addColumn<QString>("chosen");  // empty: the system default
        QTest::addColumn<QString>("named");   // at once
        QTest::addColumn<QString>("later");   // once the lookup returned
        QTest::addColumn<int>("lookups");
        QTest::newRow("chosen and listed") << u"usb"_s << u"USB 麦克风"_s << u"USB 麦克风"_s << 0;
        // A chosen microphone that is not in the list leaves the warning without a name. No lookup
        // is made for it, because the default device's name would be the wrong one.
        QTest::newRow("chosen, missing from the list") << u"gone"_s << QString() << QString() << 0;
        QTest::newRow("the default, looked up") << QString() << QString() << u"内置麦克风"_s << 1;
    }
    void theWarningNamesTheMicrophone()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, named);
        QFETCH(QString, later);
        QFETCH(int, lookups);
        f.make();
        AppSession& s = f.s();
        // The session knows only the USB device at first. The built-in one appears solely in the
        // lookup's answer, so its name can have come from nowhere else.
        s.setAudioInputDevices({AudioInputDevice(u"usb"_s, u"USB 麦克风"_s, false)});
        s.modifyPreferences([&](UserPreferences& p) {
            p.microphoneDeviceUID = chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
        });
        // The closed gate separates the two moments: the name shown at once is read before the
        // lookup may answer, the later one after open() and settle().
        auto lookup = std::make_shared<Gate>();
        f.twins->microphoneTest->devicesScript.push(
            {AudioInputDevice(u"usb"_s, u"USB 麦克风"_s, false), AudioInputDevice(u"builtin"_s, u"内置麦克风"_s, true)},
            lookup);
        QVERIFY(f.startListening());
        f.advance(std::chrono::milliseconds(3000));
        QVERIFY(s.isSilenceWarningVisible());
        QCOMPARE(s.silenceWarningDeviceName().value_or(QString()), named);
        lookup->open();
        f.settle();
        QCOMPARE(s.silenceWarningDeviceName().value_or(QString()), later);
        QCOMPARE(int(f.twins->log->count(u"microphoneTest.availableInputDevices()"_s)), lookups);
    }

    void aLookupAfterTheWarningWentNamesNothing()
    {
        f.make();
        AppSession& s = f.s();
        auto lookup = std::make_shared<Gate>();
        f.twins->microphoneTest->devicesScript.push({AudioInputDevice(u"builtin"_s, u"内置麦克风"_s, true)}, lookup);
        QVERIFY(f.startListening());
        f.advance(std::chrono::milliseconds(3000));
        QVERIFY(s.isSilenceWarningVisible());
        // Voice takes the warning away while the lookup is still waiting. The answer that follows
        // must be dropped, or the name would be left behind without a warning.
        f.push(SpeechEvent::audioLevel(0.9f));
        lookup->open();
        f.settle();
        QCOMPARE(s.silenceWarningDeviceName(), std::nullopt);
    }

    // ---- The model-status poll

    void modelStatusPoll_data()
    {
        QTest::addColumn<QList<int>>("states");  // LocalModelState, one per poll
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("last");
        using S = LocalModelState;
        // Each list holds at least one state more than the poll should read. A poll that went on
        // too long would take it and raise the call count; here the third idle answer ends the
        // poll and the fourth stays unread.
        QTest::newRow("never begins") << QList<int>{int(S::unavailable), int(S::unavailable), int(S::unavailable),
                                                    int(S::unavailable)}
                                      << 3 << int(S::unavailable);
        QTest::newRow("followed to its end") << QList<int>{int(S::unavailable), int(S::downloading),
                                                           int(S::downloading), int(S::ready), int(S::ready)}
                                             << 4 << int(S::ready);
        // Once a download has been seen running, a pause means that it stopped, so the poll ends
        // on the second answer.
        QTest::newRow("paused after activity ends at once")
            << QList<int>{int(S::downloading), int(S::paused), int(S::downloading)} << 2 << int(S::paused);
        // A resumed download reads paused until the service takes it up.
        QTest::newRow("paused before activity is the run before")
            << QList<int>{int(S::paused), int(S::downloading), int(S::downloading), int(S::paused), int(S::downloading)}
            << 4 << int(S::paused);
        // Paused answers before any activity are followed only for a while: after three of them
        // the poll gives up, just as it does for a model that stays unavailable.
        QTest::newRow("paused that never resumes")
            << QList<int>{int(S::paused), int(S::paused), int(S::paused), int(S::downloading)} << 3 << int(S::paused);
        QTest::newRow("loaded ends") << QList<int>{int(S::loading), int(S::loaded), int(S::loading)} << 2
                                     << int(S::loaded);
    }
    void modelStatusPoll()
    {
        QFETCH(QList<int>, states);
        QFETCH(int, polls);
        QFETCH(int, last);
        f.make();
        for (int state : states)
            f.intelligence->statusScript.push(status(LocalModelState(state)));
        const SessionTask poll = CaptureTimers::startModelStatusPoll(f.session.get());
        // Far longer than any row needs, so the exact count below also shows that the poll ended
        // by itself.
        f.advance(std::chrono::seconds(5));
        QCOMPARE(f.intelligence->statusCalls, polls);
        QCOMPARE(int(f.s().modelStatus().state), last);
        poll.cancel();
    }

    void aCancelledPollStops()
    {
        f.make();
        // With the fallback each poll reads downloading, an active state that gives the poll no
        // reason to end, so the cancel alone can stop it.
        f.intelligence->statusScript.fallback = status(LocalModelState::downloading);
        const SessionTask poll = CaptureTimers::startModelStatusPoll(f.session.get());
        f.advance(std::chrono::milliseconds(600));
        QCOMPARE(f.intelligence->statusCalls, 3);
        poll.cancel();
        f.advance(std::chrono::seconds(2));
        QCOMPARE(f.intelligence->statusCalls, 3);
    }

private:
    // Qt Test runs all functions on one object of this class, so this member outlives a single
    // test and has to be emptied in between.
    ControllerFixture f;
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it; without that include the meta-object is missing when the program is linked.
QTEST_MAIN(CaptureSpeechTest)
#include "tst_capturespeech.moc"
