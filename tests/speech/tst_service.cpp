/*
 * Tests the speech service's life cycle with scripted audio, scripted engines and a hand-fired
 * idle timer, so no sound server or real model is needed. A start resolves the language, takes or
 * makes an audio engine and returns an event stream; fed tones pass through the analyser to the
 * shared recogniser, and a stop or cancel ends the capture. The tests hold the same shared objects
 * as the service, and use them both to script what happens and to count engines, recordings, loads
 * and unloads. Work goes on across threads, so order is forced by closing the recogniser or
 * holding the listener, and results are awaited with the event loop running.
 */
#include "linux/speech/WhisperSpeechService.h"

#include "ManualTimer.h"
#include "ScriptedSpeech.h"
#include "Settle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

using namespace sovri;

namespace {

// Waits for the next event that is not a level or a partial; returns its kind.
std::optional<SpeechEvent::Kind> nextSignal(EventStream<SpeechEvent> &stream)
{
    // Levels and partials come as often as timing allows, so tests that look for a fixed order of
    // signals have to pass over them.
    for (;;) {
        auto next = settle(stream.next());
        // A failed read and the end of the stream both give std::nullopt, so a caller comparing
        // with an expected kind fails instead of waiting for ever.
        if (next.error || !next.value || !*next.value)
            return std::nullopt;
        const auto kind = (**next.value).kind();
        if (kind != SpeechEvent::Kind::partial && kind != SpeechEvent::Kind::audioLevel)
            return kind;
    }
}

// An exception_ptr can be looked into only by throwing it again. Any type other than SovriError
// gives std::nullopt; the pointer itself must not be null, as std::rethrow_exception requires.
std::optional<SovriError::Kind> sovriKind(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SovriError &e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// Every test gets a new service from init, while the object itself lives on through all of them.
// State kept in members therefore has to be set anew in init.
class ServiceTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_resources = std::make_shared<WhisperSpeechResources>(m_dir->path(), QUrl(QStringLiteral("http://127.0.0.1:9")));
        // Having the files in place is enough to make the resources ready. Their content does not
        // matter, because the scripted engines stand where the real loader would read them.
        for (const QString &path : {m_resources->files().speechModel, m_resources->files().voiceActivityModel}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("model");
        }
        m_audio = std::make_shared<ScriptedAudioBackend>();
        m_engines = std::make_shared<ScriptedEngines>();
        m_idle = std::make_shared<ManualTimer::State>();
        SpeechIdleUnload idleUnload;
        // The service owns the timer, but the timer works on the state shared with m_idle. The
        // test can thus see its starts and delay and fire it without waiting.
        idleUnload.makeTimer = [idle = m_idle] { return std::make_unique<ManualTimer>(idle); };
        m_service = std::make_unique<WhisperSpeechService>(m_audio, m_resources, m_engines, WhisperAnalyzerOptions(),
                                                           idleUnload);
        // The test object is reused, so milestones of an earlier test would still be in the list.
        m_milestones.clear();
    }

    void cleanup()
    {
        // The service goes first, while the folder its resources point to still exists. This runs
        // after a failed test as well.
        m_service.reset();
        m_dir.reset();
    }

    void aCaptureStreamsEventsInOrderAndKeepsItsRecording()
    {
        // Asked as "zh-CN", the capture carries the resolved "zh_CN".
        auto started = settle(m_service->start(QStringLiteral("zh-CN"), std::nullopt, true, true, true, milestones()));
        QVERIFY(started.value);
        QVERIFY(m_audio->muted);
        // Set before any audio is fed, so the first decode already returns this text.
        m_engines->sharedRecognizer->texts = {QStringLiteral("你好")};
        ScriptedAudioEngine *engine = m_audio->latest;
        // One second of tone gives the speech, then half a second at amplitude 0 begins the
        // silence that the service is to report.
        engine->feed(tone(1.0));
        engine->feed(tone(0.5, 0));
        EventStream<SpeechEvent> &events = *started.value;
        QCOMPARE(nextSignal(events), SpeechEvent::Kind::speechStarted);
        QElapsedTimer silence;
        silence.start();
        QCOMPARE(nextSignal(events), SpeechEvent::Kind::silenceElapsed);
        // The fed audio arrives at once, so this measures real waiting: the event comes 900 ms or
        // more after speechStarted was read, although only 0.5 s of silence was fed.
        QVERIFY(silence.elapsed() >= 900);

        QElapsedTimer stopping;
        stopping.start();
        auto stopped = settle(m_service->stop());
        QVERIFY(stopped.value);
        QCOMPARE(stopped.value->rawText, QStringLiteral("你好"));
        QCOMPARE(stopped.value->localeIdentifier, QStringLiteral("zh_CN"));
        QCOMPARE(stopped.value->audioRelativePath, std::optional<QString>(QStringLiteral("rec1.caf")));
        QVERIFY(stopped.value->duration > 0.5);
        QCOMPARE(m_audio->recordings, QStringList{QStringLiteral("rec1.caf")});
        QVERIFY(!m_audio->muted);
        // The session has ended, but its audio engine is kept warm, which the second start below
        // makes use of.
        QVERIFY(!m_service->hasSession());
        QVERIFY(m_service->hasWarmEngine());

        std::exception_ptr error;
        // The stop has closed the stream, so collect returns what was not yet read. A stream that
        // ended in an error would leave it in the pointer.
        const auto rest = collect(events, &error);
        QVERIFY(!error);
        QVERIFY(!rest.isEmpty());
        QCOMPARE(rest.last(), SpeechEvent::finalTranscript(QStringLiteral("你好")));
        // The last partial already carries the whole text, and the final comes directly after it.
        QCOMPARE(rest.at(rest.size() - 2), SpeechEvent::partial(QStringLiteral("你好")));
        for (auto milestone : {CaptureMilestone::speechLocaleResolved, CaptureMilestone::audioEngineStarted,
                               CaptureMilestone::speechAssetsReserved, CaptureMilestone::analyzerPrepared,
                               CaptureMilestone::firstPartial})
            QVERIFY(m_milestones.contains(milestone));
        // The contains checks above are needed for this one: indexOf gives -1 for a missing
        // milestone, which would pass as the smaller number.
        QVERIFY(m_milestones.indexOf(CaptureMilestone::analyzerPrepared) < m_milestones.indexOf(CaptureMilestone::firstPartial));

        // The next capture takes the warm engine and the loaded recogniser.
        auto again = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
        QVERIFY(again.value);
        // Still the one engine made for the first capture.
        QCOMPARE(m_audio->enginesMade, 1);
        QVERIFY(settle(m_service->cancel()).value);
    }

    void stopAfterSilenceOnlyIsEmptyAndDeletesTheRecording()
    {
        auto started = settle(m_service->start(QStringLiteral("en_US"), std::nullopt, false, true, true, {}));
        QVERIFY(started.value);
        m_audio->latest->feed(tone(1.0, 0));
        // Gives the service time to pass the silence on, so the stop finds a take that was heard
        // and not just one without input.
        QTest::qWait(50);
        auto stopped = settle(m_service->stop());
        QCOMPARE(sovriKind(stopped.error), SovriError::Kind::emptyTranscription);
        QVERIFY(m_audio->recordings.isEmpty());
        QVERIFY(m_service->hasWarmEngine());
        std::exception_ptr error;
        const auto events = collect(*started.value, &error);
        // Only the stop reports that nothing was said; the event stream ends normally.
        QVERIFY(!error);
        QVERIFY(std::none_of(events.begin(), events.end(), [](const SpeechEvent &e) {
            return e.kind() == SpeechEvent::Kind::final || e.kind() == SpeechEvent::Kind::speechStarted;
        }));
        // The silence is sorted out before the recogniser, so not even the final pass decodes
        // anything.
        QCOMPARE(m_engines->sharedRecognizer->decodes.load(), 0);
    }

    void aSecondStartDuringTheLocaleWaitTakesOver()
    {
        // Neither task is awaited before both are made, so the second start arrives while the
        // first is still on its way.
        auto first = m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {});
        auto second = m_service->start(QStringLiteral("en_US"), std::nullopt, false, false, false, {});
        auto firstOutcome = settle(std::move(first));
        // The caller that lost its place gets a cancellation, which it can tell apart from a
        // speech failure.
        QVERIFY(firstOutcome.errorAs<CancellationError>());
        auto secondOutcome = settle(std::move(second));
        QVERIFY(secondOutcome.value);
        QVERIFY(m_service->hasSession());
        // One engine for two starts: the first was ended before it came to make its own.
        QCOMPARE(m_audio->enginesMade, 1);
        m_audio->latest->feed(tone(0.5));
        auto stopped = settle(m_service->stop());
        QVERIFY(stopped.value);
        QCOMPARE(stopped.value->localeIdentifier, QStringLiteral("en_US"));
    }

    // Cancelled while it still waits for the previous capture to settle: no microphone is bound.
    void aCancelDuringTheStartEndsItBeforeAnyEngine()
    {
        // The start is left unsettled on purpose; the cancel has to reach it while it is pending.
        auto started = m_service->start(QStringLiteral("zh_CN"), std::nullopt, true, true, false, {});
        QVERIFY(settle(m_service->cancel()).value);
        QVERIFY(settle(std::move(started)).errorAs<CancellationError>());
        QCOMPARE(m_audio->enginesMade, 0);
        QCOMPARE(m_audio->recordingsMade, 0);
        QVERIFY(!m_audio->muted);
        QVERIFY(!m_service->hasSession());
    }

    void cancelDuringStopEndsWithCancelledAndKeepsNoRecording()
    {
        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, true, true, false, {}));
        QVERIFY(started.value);
        m_audio->latest->feed(tone(0.4));
        // With the recogniser closed, a decode waits inside it, which holds the stop in the middle
        // of its final pass.
        m_engines->sharedRecognizer->close();
        auto stopping = m_service->stop();
        // The cancel must not come earlier, or it would meet a stop that has not yet reached the
        // recogniser.
        QTRY_VERIFY_WITH_TIMEOUT(m_engines->sharedRecognizer->isWaiting(), 10000);
        // The recogniser is not opened again in this test, so the cancel has to get through while
        // the decode is being held.
        QVERIFY(settle(m_service->cancel()).value);
        auto stopped = settle(std::move(stopping));
        QVERIFY(stopped.errorAs<CancellationError>());
        std::exception_ptr error;
        collect(*started.value, &error);
        // The two ends differ: the stop's caller gets a CancellationError, readers of the stream a
        // SovriError of kind cancelled.
        QCOMPARE(sovriKind(error), SovriError::Kind::cancelled);
        QVERIFY(m_audio->recordings.isEmpty());
        QVERIFY(!m_audio->muted);
        QVERIFY(!m_service->hasSession());
    }

    void anEngineThatDoesNotStartRestoresTheMuteAndDeletesTheFile()
    {
        // The failure comes late in the start, after the output was muted and the recording file
        // made, so both have to be undone.
        m_audio->failNextStart = true;
        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, true, true, false, {}));
        QCOMPARE(sovriKind(started.error), SovriError::Kind::speechUnavailable);
        QVERIFY(!m_audio->muted);
        // One recording was made and none is left, which shows that the file was deleted and not
        // merely never created.
        QCOMPARE(m_audio->recordingsMade, 1);
        QVERIFY(m_audio->recordings.isEmpty());
        QVERIFY(!m_service->hasSession());
        // An engine that did not start is not kept warm, so the next capture gets a new one.
        QVERIFY(!m_service->hasWarmEngine());
        m_audio->failNextStart = false;
        // The failed start leaves nothing behind that would block the next.
        QVERIFY(settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {})).value);
    }

    void anUnsupportedLocaleFailsBeforeAnyEngine()
    {
        // Prewarmed so that there is an engine to lose: the refused start must neither use it up
        // nor make another.
        QVERIFY(settle(m_service->prewarmAudioInput(std::nullopt)).value);
        QCOMPARE(m_audio->enginesMade, 1);
        auto started = settle(m_service->start(QStringLiteral("xx_YY"), std::nullopt, true, false, false, {}));
        QCOMPARE(sovriKind(started.error), SovriError::Kind::speechUnavailable);
        // sovriKind gives only the kind, so the error is thrown again to read its reason.
        try {
            std::rethrow_exception(started.error);
        } catch (const SovriError &e) {
            QCOMPARE(e.reason(), QStringLiteral("不支持语言 xx_YY"));
        }
        QVERIFY(!m_service->hasSession());
        QVERIFY(m_service->hasWarmEngine());
        QCOMPARE(m_audio->enginesMade, 1);
        QVERIFY(!m_audio->muted);
    }

    // The warm engine is the audio layer's: one whose input changed is not taken again.
    void aWarmEngineWhoseInputChangedIsNotReused()
    {
        QVERIFY(settle(m_service->prewarmAudioInput(std::nullopt)).value);
        QVERIFY(m_service->hasWarmEngine());
        // A second prewarm for the same input finds the engine already there, so the count stays
        // at 1.
        QVERIFY(settle(m_service->prewarmAudioInput(std::nullopt)).value);
        QCOMPARE(m_audio->enginesMade, 1);
        // From here the scripted backend reports that the input has changed, so the start has to
        // make engine number 2.
        m_audio->configurationChanged = true;
        QVERIFY(settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {})).value);
        QCOMPARE(m_audio->enginesMade, 2);
        QVERIFY(settle(m_service->cancel()).value);
        // The replacement is kept warm after the cancel as the first one was.
        QVERIFY(m_service->hasWarmEngine());
    }

    // Starting and stopping the input wait on the sound server: the caller's event loop runs
    // meanwhile. The engine waits until the caller's thread lets it go, or gives up after 3 s.
    void startAndStopLeaveTheCallersThreadFree()
    {
        // Atomic because the hook runs on another thread than the timer that answers it. The hook
        // holds these by reference, so it is taken out again before they go out of scope.
        std::atomic<bool> waiting{false};
        std::atomic<int> letGo{0};
        std::atomic<int> gaveUp{0};
        *m_audio->blocking = [&] {
            waiting = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (waiting && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // exchange returns true if nobody has cleared the flag, which means the deadline
            // passed, and false if the caller's timer did. For example, a timer tick after 5 ms
            // counts in letGo, while a blocked caller counts in gaveUp after 3 s.
            ++(waiting.exchange(false) ? gaveUp : letGo);
        };
        QTimer caller;
        // Fires only while this thread's event loop runs. If start or stop held the thread, the
        // flag would stay set and the hook would give up.
        connect(&caller, &QTimer::timeout, [&] { waiting = false; });
        caller.start(5);

        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, true, true, false, {}));
        QVERIFY(started.value);
        m_audio->latest->feed(tone(0.3));
        QVERIFY(settle(m_service->stop()).value);
        *m_audio->blocking = {};
        QCOMPARE(gaveUp.load(), 0);
        // One wait for starting the input and one for stopping it.
        QCOMPARE(letGo.load(), 2);
        QVERIFY(!m_audio->muted);
    }

    void stopWhenIdleIsEmptyAndCancelWhenIdleIsQuiet()
    {
        // A stop promises a transcript, so without a capture it fails as empty; a cancel has
        // already got what it asks for and succeeds.
        QCOMPARE(sovriKind(settle(m_service->stop()).error), SovriError::Kind::emptyTranscription);
        QVERIFY(settle(m_service->cancel()).value);
        QVERIFY(!m_service->hasSession());
    }

    // The dictated time ends when the input stops, not when a slow final decode ends.
    void durationEndsWhenInputStops()
    {
        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
        QVERIFY(started.value);
        m_audio->latest->feed(tone(0.3));
        QTest::qWait(300);
        // Closed before the stop, so the final decode is held for as long as the test wants.
        m_engines->sharedRecognizer->close();
        QElapsedTimer stopping;
        stopping.start();
        auto stoppingTask = m_service->stop();
        QTRY_VERIFY_WITH_TIMEOUT(m_engines->sharedRecognizer->isWaiting(), 10000);
        // The input has long stopped by now; this time belongs to the decode alone.
        QTest::qWait(600);
        m_engines->sharedRecognizer->open();
        auto stopped = settle(std::move(stoppingTask));
        QVERIFY(stopped.value);
        // Shows that the stop really did wait for the held decode, without which the next check
        // would prove nothing.
        QVERIFY(stopping.elapsed() >= 600);
        // The take lasts about 0.3 s up to the stop. A duration that ran on to the end of the
        // decode would be at least 0.3 + 0.6 = 0.9 s, so the limit of 0.6 s tells the two apart.
        QVERIFY2(stopped.value->duration < 0.6, qPrintable(QString::number(stopped.value->duration)));
    }

    // 30 s of a take arrive while the analyser's listener waits for the processor and the
    // service's own thread is busy feeding: nothing is refused or lost, the stop delivers the
    // finals over the whole take.
    void aTakeSurvivesAnAnalyserThatFallsBehind()
    {
        HeldListener listener;
        WhisperAnalyzerOptions options;
        options.beforeTakingInput = listener.hook();
        // Takes the place of the service from init, because the listener's hook goes in through
        // the analyser options. Audio, resources and engines stay the same objects, so the test
        // can still watch them.
        m_service = std::make_unique<WhisperSpeechService>(m_audio, m_resources, m_engines, options, SpeechIdleUnload());
        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
        QVERIFY(started.value);
        // The analyser comes once its engines are loaded, while the event loop runs.
        QTRY_VERIFY(listener.awaitWaiting(std::chrono::milliseconds(0)));
        // All 30 s come in a single call, far faster than real time, while the listener is still
        // held.
        m_audio->latest->feed(tone(30.0));
        QCOMPARE(m_audio->latest->dropped, 0);
        QTest::qWait(100); // the service hands all of it to the analyser meanwhile
        // Has to come before the stop, which waits for the finals and so for the analyser.
        listener.release();
        auto stopped = settle(m_service->stop());
        QVERIFY(stopped.value);
        QVERIFY(!stopped.value->rawText.isEmpty());
        double decoded = 0;
        {
            // The recogniser works on another thread, so its list is read under its own mutex.
            std::lock_guard lock(m_engines->sharedRecognizer->mutex);
            for (const double seconds : m_engines->sharedRecognizer->decodedSeconds)
                decoded += seconds;
        }
        // Adds up the lengths of audio the recogniser was given: up to 0.1 s of the 30 s may be
        // missing, more counts as lost.
        QVERIFY2(decoded > 29.9, qPrintable(QString::number(decoded)));
        std::exception_ptr error;
        collect(*started.value, &error);
        QVERIFY(!error);
    }

    void stopDuringTheSilenceTimerSendsNoSilenceEvent()
    {
        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, true, {}));
        QVERIFY(started.value);
        m_audio->latest->feed(tone(0.6));
        m_audio->latest->feed(tone(0.4, 0));
        // Speech must have been recognised first, since the silence that follows it is what starts
        // the timer.
        QCOMPARE(nextSignal(*started.value), SpeechEvent::Kind::speechStarted);
        // Comes well within the silence delay, so the timer is still pending when the capture
        // ends.
        QVERIFY(settle(m_service->stop()).value);
        // Reads up to the end of the stream, so an event sent late by a timer left running would
        // be found as well.
        const auto rest = collect(*started.value);
        QVERIFY(std::none_of(rest.begin(), rest.end(),
                             [](const SpeechEvent &e) { return e.kind() == SpeechEvent::Kind::silenceElapsed; }));
    }

    void resourcesAreReadyOrUnsupported()
    {
        // Ready without a download, because init has put both files in place.
        auto ready = settle(m_service->resourceStatus(QStringLiteral("zh_CN")));
        QCOMPARE(ready.value->state, LanguageResourceState::ready);
        QCOMPARE(ready.value->message, QStringLiteral("语音资源已准备"));
        auto unsupported = settle(m_service->resourceStatus(QStringLiteral("xx")));
        QCOMPARE(unsupported.value->state, LanguageResourceState::unsupported);
        QCOMPARE(unsupported.value->message, QStringLiteral("此听写语言暂不支持"));
        // The status of an unsupported language is a value, but preparing it is an error.
        QCOMPARE(sovriKind(settle(m_service->prepareResources(QStringLiteral("xx"))).error),
                 SovriError::Kind::speechUnavailable);
    }

    // However a capture ends, the idle delay counts from its end; when it passes with no capture,
    // the engine is let go, and the next capture loads it again and hears as the first did.
    void theEngineGoesAfterTheIdleDelayAndComesBackForTheNextCapture_data()
    {
        // Each row runs the test once, with init and cleanup around it, so the counters begin
        // afresh for every way of ending.
        QTest::addColumn<QString>("end");
        QTest::newRow("a transcript") << QStringLiteral("transcript");
        QTest::newRow("nothing heard") << QStringLiteral("empty");
        QTest::newRow("a cancel") << QStringLiteral("cancel");
        QTest::newRow("an input that does not start") << QStringLiteral("failedStart");
    }

    void theEngineGoesAfterTheIdleDelayAndComesBackForTheNextCapture()
    {
        QFETCH(QString, end);
        QVERIFY(!m_idle->fired);
        if (end == u"transcript") {
            transcribe();
        } else if (end == u"empty") {
            auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
            QVERIFY(started.value);
            m_audio->latest->feed(tone(0.5, 0));
            QCOMPARE(sovriKind(settle(m_service->stop()).error), SovriError::Kind::emptyTranscription);
        } else if (end == u"cancel") {
            auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
            QVERIFY(started.value);
            // Waits for the load so that this row covers a cancel with an engine in memory; a
            // cancel right after the start could come before it.
            QTRY_VERIFY_WITH_TIMEOUT(m_engines->loads.load() == 1, 10000);
            QVERIFY(settle(m_service->cancel()).value);
        } else {
            m_audio->failNextStart = true;
            QVERIFY(settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {})).error);
            m_audio->failNextStart = false;
        }
        // A QVERIFY that fails inside transcribe leaves only that helper, so the failure has to be
        // picked up here to end the test.
        QVERIFY(!QTest::currentTestFailed());
        // Exactly one start of the timer: no way of ending a capture may leave it out or set it
        // twice.
        QCOMPARE(m_idle->starts, 1);
        QCOMPARE(m_idle->delay, SpeechIdleUnload::defaultDelay);
        QCOMPARE(m_engines->unloads.load(), 0);

        // Lets the delay pass without waiting for it. The unload need not be done when fire
        // returns, so its count is polled.
        QVERIFY(m_idle->fire());
        QTRY_COMPARE_WITH_TIMEOUT(m_engines->unloads.load(), 1, 10000);
        // Taken as the base because the rows need not all have loaded equally often; the next
        // capture must add exactly one.
        const int loads = m_engines->loads;
        transcribe();
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(m_engines->loads.load(), loads + 1);
        // Still 1: the new capture has only set the delay going again, and the timer has not been
        // fired since.
        QCOMPARE(m_engines->unloads.load(), 1);
    }

    // A capture under way when the delay ends keeps its engine; the delay counts again from its end.
    void aCaptureUnderWayKeepsTheEngine()
    {
        transcribe();
        QVERIFY(!QTest::currentTestFailed());
        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
        QVERIFY(started.value);
        // The delay started by the first capture ends here, in the middle of the second.
        QVERIFY(m_idle->fire());
        m_audio->latest->feed(tone(0.5));
        QVERIFY(settle(m_service->stop()).value);
        // One start for the end of each of the two captures; the firing in between added none.
        QCOMPARE(m_idle->starts, 2);
        // A load queued after any unload that firing might have queued: by its end, that has run.
        transcribe();
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(m_engines->unloads.load(), 0);
        // With no capture under way, the same firing now does unload the engine.
        QVERIFY(m_idle->fire());
        QTRY_COMPARE_WITH_TIMEOUT(m_engines->unloads.load(), 1, 10000);
    }

private:
    // One capture that hears "你好"; its engine has been asked for by the time it returns.
    void transcribe()
    {
        // A check that fails here returns only from this helper, so each caller looks at
        // QTest::currentTestFailed() directly afterwards.
        auto started = settle(m_service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
        QVERIFY(started.value);
        m_engines->sharedRecognizer->texts = {QStringLiteral("你好")};
        m_audio->latest->feed(tone(0.5));
        auto stopped = settle(m_service->stop());
        QVERIFY(stopped.value);
        QCOMPARE(stopped.value->rawText, QStringLiteral("你好"));
    }

    SpeechTranscribing::MilestoneCallback milestones()
    {
        // Appends in order of arrival and ignores the instant, so tests can compare positions but
        // not times.
        return [this](CaptureMilestone milestone, MonotonicInstant) { m_milestones.append(milestone); };
    }

    // Optional so that init can build a new folder for each test and cleanup can remove it at a
    // chosen moment.
    std::optional<QTemporaryDir> m_dir;
    std::shared_ptr<WhisperSpeechResources> m_resources;
    std::shared_ptr<ScriptedAudioBackend> m_audio;
    std::shared_ptr<ScriptedEngines> m_engines;
    // Shared with the timer the service makes, so it stays readable whoever lets go first.
    std::shared_ptr<ManualTimer::State> m_idle;
    std::unique_ptr<WhisperSpeechService> m_service;
    QList<CaptureMilestone> m_milestones; // called on the service's thread here
};

// The tests need an event loop for timers and tasks but no display, so the main without a GUI is
// enough.
QTEST_GUILESS_MAIN(ServiceTest)
#include "tst_service.moc"
