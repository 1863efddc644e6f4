// Whole captures through the capture controller with live services in one headless session
// (PulseAudio, Xvfb, openbox, a session bus and the AT-SPI bus): the whisper speech service over a
// fake microphone, and a remote dictation through the live intelligence pipeline to a loopback
// OpenAI-compatible server, written into a target window in a process of its own.

#include "HeadlessDesktop.h"
#include "TestAudio.h"
#include "TestVadModel.h"
#include "TestWhisperModel.h"
#include "tests/delivery/TargetWindow.h"
#include "tests/remote/ScriptedHTTPServer.h"
#include "tests/support/capture/ControllerFixture.h"

#include "core/intelligence/PipelineIntelligenceService.h"
#include "intelligence/local/LlamaLanguageModelRuntime.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"
#include "linux/SovriLinux.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/recordings/DictationRecordings.h"
#include "linux/speech/PulseAudioSpeechBackend.h"
#include "linux/speech/WhisperEngineLoader.h"
#include "linux/speech/WhisperSpeechService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace sovri;

// Two captures that share one fixture object, remade by each test with its own dependencies, and
// one context service made once for the whole run. The services work asynchronously, so states are
// awaited with a timeout rather than read straight after the call that starts the change.
class LiveServicesTest : public QObject {
    Q_OBJECT

private:
    ControllerFixture f;
    // Made once the accessibility checks of initTestCase() have passed. The remote test hands it
    // to the session and also reads the focus through it, so the expected application name and the
    // stored one come from the same reader.
    std::shared_ptr<AccessibilityContextService> m_context;

    // Id of the trace begun last, or a null QUuid when none has begun; calling last() on an empty
    // list would be undefined.
    QUuid currentTrace() const { return f.trace->begun.isEmpty() ? QUuid() : f.trace->begun.last().id(); }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        // An empty handler swallows the engine's log lines, which would otherwise mix with the
        // test output.
        WhisperEngine::setLogHandler([](int, const std::string&) {});
        QVERIFY(installTargetDesktopEntry(HeadlessDesktop::current()->folder() + QStringLiteral("/data")));
        // The first reading of the accessibility switch is made off this thread.
        QTRY_VERIFY(AccessibilityPreflight::authorized());
        // A failed check here makes Qt Test skip the test functions, so a missing accessibility
        // bus shows up as such and not as a timeout in the middle of a capture.
        QVERIFY(AtSpiWorker::shared().connected());
        // Following starts before a target window exists, so that the focus change of a window
        // opened later falls within it.
        AtSpiFocusReader::follow();
        m_context = std::make_shared<AccessibilityContextService>([] { return false; });
    }
    // Qt Test also calls this after a test that left early on a failed check, so the fixture is
    // dropped either way.
    void cleanup() { f.reset(); }

    // Toggled on, fed from the microphone, toggled off: the generated model over a detector that
    // never hears speech has no transcript, and the capture fails with the empty-transcription text;
    // the output is unmuted again, no entry is stored and no recording is left.
    void whisperWithoutSpeechFailsWithTheEmptyTranscriptionText()
    {
        const HeadlessDesktop::Microphone& microphone = HeadlessDesktop::current()->microphones().first();
        const QString sink = HeadlessDesktop::current()->sinkName();
        // Filled inside the callback below and kept here, so that the test reads the mute state
        // through the same object the speech backend works with.
        std::shared_ptr<PulseAudioHardware> hardware;
        f.make(true, std::nullopt, [&](AppDependencies& set) {
            // One root serves the hardware, the recordings and the speech resources. The folder
            // check at the end builds its path from the same root and so looks where the backend
            // would store audio.
            const QString root = f.folder->path();
            hardware = std::make_shared<PulseAudioHardware>(root);
            auto audio = std::make_shared<PulseAudioSpeechBackend>(hardware, DictationRecordings(ApplicationPaths(root)));
            // The address is on loopback, so a download could not leave the machine. Both model
            // files are written to the paths named by the resources before the service is made.
            auto resources = std::make_shared<WhisperSpeechResources>(root + QStringLiteral("/speech"),
                                                                      QUrl(QStringLiteral("http://127.0.0.1:9")));
            const WhisperSpeechResources::Files files = resources->files();
            // The writers below get complete file paths, so the folders are made first; mkpath()
            // also succeeds when both files share a folder.
            QDir().mkpath(QFileInfo(files.speechModel).absolutePath());
            QDir().mkpath(QFileInfo(files.voiceActivityModel).absolutePath());
            TestWhisperModel::write(files.speechModel.toStdString());
            TestVadModel::write(files.voiceActivityModel.toStdString(), TestVadModel::Verdict::neverSpeech);
            WhisperRecognizerOptions options;
            options.threads = 2;
            options.pinnedTokensPerSecond = 3;
            // audio and resources are moved from here, so the file paths have to be taken from
            // resources before this point.
            set.speech = std::make_shared<WhisperSpeechService>(std::move(audio), std::move(resources),
                                                                std::make_shared<WhisperEngineLoader>(options));
        });
        AppSession& s = f.s();
        // Saving audio is switched on so that an empty recordings folder at the end speaks of a
        // recording that was removed, not of one that was never wanted.
        s.modifyPreferences([&](UserPreferences& p) {
            p.saveAudio = true;
            p.microphoneDeviceUID = microphone.sourceName;
        });

        s.toggleCapture(CaptureMode::dictation);
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), CapturePhase::listening, 20000);
        // Compared as an optional, so a sink whose state cannot be read fails as well. The same
        // reading has to be false once the clean-up is over.
        QCOMPARE(hardware->sinkMute(sink), std::optional<bool>(true));
        MicrophoneFeed feed(microphone.fifoPath);
        QVERIFY(feed.isOpen());
        // Spoken words: the detector, not the sound, decides that there is nothing to decode.
        const QByteArray spoken =
            TestAudio::speech(QStringLiteral("今天下午开会"), microphone.sampleRate, microphone.channels, 2.0);
        // Without samples the capture would end just as empty, and the test would say nothing
        // about the detector.
        QVERIFY(!spoken.isEmpty());
        feed.write(spoken);
        feed.finishWriting();
        // The audio reached the analyser before the capture is finished.
        const QUuid trace = currentTrace();
        QTRY_VERIFY_WITH_TIMEOUT(f.trace->milestonesOf(trace).contains(QStringLiteral("firstAudioBuffer")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(f.trace->milestonesOf(trace).contains(QStringLiteral("analyzerPrepared")), 20000);

        s.toggleCapture(CaptureMode::dictation);
        QTRY_COMPARE_WITH_TIMEOUT(s.phase(), CapturePhase::failed, 20000);
        const QString empty = QStringLiteral("没有识别到语音");
        QCOMPARE(s.captureError(), std::optional(empty));
        // The failure text also takes the place where the transcript would have been shown.
        QCOMPARE(s.partialTranscript(), empty);
        QVERIFY(!s.activeSession());
        QCOMPARE(f.trace->events.last(), QStringLiteral("finish(failed)"));
        // With the stop marked and no finished transcription, the failure is placed between these
        // two steps.
        QVERIFY(f.trace->milestonesOf(trace).contains(QStringLiteral("stopRequested")));
        QVERIFY(!f.trace->milestonesOf(trace).contains(QStringLiteral("transcriptionFinished")));
        // The failed phase can be reached while the clean-up is still going on, so the mute state
        // is read only after this flag has dropped.
        QTRY_VERIFY_WITH_TIMEOUT(!s.isCleaningCapture(), 10000);
        QCOMPARE(hardware->sinkMute(sink), std::optional<bool>(false));
        QVERIFY(f.twins->history->stored.isEmpty());
        const QDir recordings(ApplicationPaths(f.folder->path()).audioDirectory());
        // Polled separately, since the file's removal need not be over when the cleaning flag
        // drops.
        QTRY_VERIFY_WITH_TIMEOUT(recordings.entryList(QDir::Files).isEmpty(), 5000);
    }

    // Remote mode against a loopback OpenAI-compatible server: the scripted transcript goes out
    // in the request, the server's answer is written into the focused field of another process,
    // and the entry names the remote route and the configured model.
    void aRemoteDictationWritesTheServersAnswer()
    {
        // The answer drops the space and adds a full stop, so the checks below can tell the
        // server's text from the spoken one.
        const QString transcript = QStringLiteral("会议改到周四 下午三点");
        const QString answer = QStringLiteral("会议改到周四下午三点。");
        const QString model = QStringLiteral("sovri-loopback-model");
        ScriptedHTTPServer server;
        // The handler refers to answer and model. Both are declared before the server and are
        // therefore destroyed after it.
        server.setHandler([&](const RecordedRequest&) {
            // The content is JSON within JSON: a compact object with an empty list of fixes and
            // the text, passed as a string. The pipeline has to unwrap it, since the target must
            // receive the inner text alone.
            const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("content"),
                                       QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("fixes"), QJsonArray()},
                                                                                   {QStringLiteral("text"), answer}})
                                                             .toJson(QJsonDocument::Compact))}};
            const QJsonObject reply{
                {QStringLiteral("model"), model},
                {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message},
                                                                   {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}},
                {QStringLiteral("usage"),
                 QJsonObject{{QStringLiteral("prompt_tokens"), 120}, {QStringLiteral("completion_tokens"), 12}}}};
            return ScriptedResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        });
        f.make(false, std::nullopt, [&](AppDependencies& set) {
            set.context = m_context;
            set.textDelivery = std::make_shared<AccessibilityTextDeliverer>([] { return false; });
            set.recoveryText = std::make_shared<PasteboardRecoveryTextCopier>();
            const QString localModel = UserPreferences::defaultLocalModelIdentifier();
            // The local runtime is part of the pipeline but looks for its models in the fixture's
            // own folder; the remote mode set below decides which runtime gets the request. Usage
            // goes to the fixture's store, where the test counts it at the end.
            set.intelligence = std::make_shared<PipelineIntelligenceService>(
                std::make_shared<LlamaLanguageModelRuntime>(localModel, f.folder->filePath(QStringLiteral("Models"))),
                std::make_shared<OpenAICompatibleRemoteLanguageModelRuntime>(), localModel, TextPipeline(),
                PromptComposer(), CloudPromptComposer(), DictionaryLearningPromptComposer(), f.twins->aiUsage);
        });
        AppSession& s = f.s();
        s.modifyPreferences([&](UserPreferences& p) {
            p.setIntelligenceMode(IntelligenceMode::remote);
            // The base ends in /v1 and the runtime appends /chat/completions, which gives the
            // request target checked below. The key comes back as the bearer token of the
            // Authorization header.
            p.remoteProvider = RemoteProviderConfiguration(RemoteProviderKind::custom, QString::fromUtf8(server.base("/v1")),
                                                           model, QStringLiteral("sk-loopback"),
                                                           RemoteContextSharing::full());
        });
        // Speech is scripted here, not decoded: this is what stopping yields, so it has to be
        // queued before the second toggle.
        f.twins->speech->stopScript.push(
            SpeechTranscription{.rawText = transcript, .localeIdentifier = QStringLiteral("zh_CN"), .duration = 2});

        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        // Shows that the focus really lies in the other process before the capture starts.
        // Otherwise text written elsewhere would only appear later as an unexplained empty field.
        QCOMPARE(captureFocusIn(*m_context, target).processIdentifier, target.pid());
        s.toggleCapture(CaptureMode::dictation);
        QVERIFY(spinUntil([&] { return s.phase() == CapturePhase::listening; }, 15000));
        s.toggleCapture(CaptureMode::dictation);
        // Waits for the finished trace and not for the idle phase, because the session is idle
        // before a capture too.
        QVERIFY(spinUntil([&] { return !f.trace->finished.isEmpty(); }, 20000));

        QCOMPARE(f.trace->events.last(), QStringLiteral("finish(completed)"));
        QCOMPARE(s.phase(), CapturePhase::idle);
        QCOMPARE(target.value(), answer);
        QCOMPARE(s.hudDeliveryFeedback(), std::optional(HUDDeliveryFeedback::delivered));

        QCOMPARE(server.requests().size(), qsizetype(1));
        const RecordedRequest& request = server.requests().first();
        QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-loopback"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), model);
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        // Only the transcript inside a user message is looked for, so the wording of the prompt
        // around it can change without breaking the test.
        QVERIFY(std::any_of(messages.begin(), messages.end(), [&](const QJsonValue& m) {
            return m.toObject().value(QStringLiteral("role")) == QStringLiteral("user")
                   && m.toObject().value(QStringLiteral("content")).toString().contains(transcript);
        }));

        QCOMPARE(f.twins->history->stored.size(), qsizetype(1));
        const HistoryEntry entry = f.twins->history->stored.first();
        QCOMPARE(entry.rawText, transcript);
        QCOMPARE(entry.finalText, answer);
        QCOMPARE(entry.status, HistoryStatus::completed);
        QVERIFY(entry.wasEnhanced);
        QCOMPARE(entry.processingRoute, std::optional(HistoryProcessingRoute::remote));
        QCOMPARE(entry.modelIdentifier, std::optional(model));
        // Read from the target again while it is still running; it ends with this scope.
        QCOMPARE(entry.applicationName, captureFocusIn(*m_context, target).applicationName);
        QVERIFY(entry.phaseTimings->milestones.contains(CaptureMilestone::deliveryCommitted));
        QCOMPARE(f.twins->aiUsage->stored.size(), qsizetype(1));
        QVERIFY(f.twins->aiUsage->stored.first().succeeded);
        QCOMPARE(f.twins->aiUsage->stored.first().modelIdentifier, model);
    }
};

// Designated initialisers must follow the order in which Options declares its members.
SOVRI_DESKTOP_TEST_MAIN(LiveServicesTest, sovri::HeadlessDesktop::Options{.pulseAudio = true,
                                                                          .x11 = true,
                                                                          .windowManager = true,
                                                                          .dbus = true,
                                                                          .atspi = true})
#include "live_services.moc"
