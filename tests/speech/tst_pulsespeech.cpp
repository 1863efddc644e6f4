/*
 * Runs the real PulseAudio capture code in a headless desktop session whose fake microphones are
 * FIFOs that the tests fill with sine waves. The samples pass through a PulseAudio source into the
 * audio engine, then to the recogniser, or in the last test to a stream the test reads itself.
 * Each test builds its own hardware, backend and temporary folder, but the desktop with its
 * microphones and default source is shared by the whole run. A test that moves the default source
 * therefore has to set it again before it ends.
 */
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/speech/PulseAudioSpeechBackend.h"
#include "linux/speech/WhisperEngineLoader.h"
#include "linux/speech/WhisperSpeechService.h"

#include "FileSizeLimit.h"
#include "HeadlessDesktop.h"
#include "ScriptedSpeech.h"
#include "TestAudio.h"
#include "TestVadModel.h"
#include "TestWhisperModel.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

// A capture from the session's fake microphone through PulseAudio to a final transcript, with the
// output muted meanwhile and the recording kept.
class PulseSpeechTest : public QObject {
    Q_OBJECT

private slots:
    // A skip here skips every test of the class. The tests rely on it: they use
    // HeadlessDesktop::current() without checking it for null again.
    void initTestCase()
    {
        if (!HeadlessDesktop::current() || !HeadlessDesktop::current()->failure().isEmpty())
            QSKIP("no headless PulseAudio here");
        // The handler does nothing, so what the engine logs through it stays out of the test
        // output.
        WhisperEngine::setLogHandler([](int, const std::string &) {});
    }

    void aCaptureFromTheMicrophoneEndsInATranscriptAndARecording()
    {
        // Declared first and so destroyed last: the folder is still there while the service below
        // is being torn down.
        QTemporaryDir dir;
        const ApplicationPaths paths(dir.filePath(QStringLiteral("data")));
        auto hardware = std::make_shared<PulseAudioHardware>(dir.path());
        auto audio = std::make_shared<PulseAudioSpeechBackend>(hardware, DictationRecordings(paths));
        // Nothing has to answer at the hub's address, because both model files are put in place
        // below before the service needs them.
        auto resources = std::make_shared<WhisperSpeechResources>(dir.filePath(QStringLiteral("speech")),
                                                                  QUrl(QStringLiteral("http://127.0.0.1:9")));
        const auto files = resources->files();
        QVERIFY(QDir().mkpath(QFileInfo(files.speechModel).absolutePath()));
        QVERIFY(QDir().mkpath(QFileInfo(files.voiceActivityModel).absolutePath()));
        // Written to the very path the resources report, so the file counts as present and the
        // start does not depend on a download.
        TestWhisperModel::write(files.speechModel.toStdString());
        // The detector's verdict is fixed to speech, so speechStarted does not depend on a sine
        // wave passing for a voice.
        TestVadModel::write(files.voiceActivityModel.toStdString(), TestVadModel::Verdict::alwaysSpeech);
        WhisperRecognizerOptions options;
        options.threads = 2;
        options.pinnedTokensPerSecond = 3;
        WhisperSpeechService service(audio, resources, std::make_shared<WhisperEngineLoader>(options));

        const auto &microphone = HeadlessDesktop::current()->microphones().first();
        const QString sink = HeadlessDesktop::current()->sinkName();
        // The three flags ask, in this order, for the muted output, the recording and the silence
        // event. The source is named, so the session's default input plays no part.
        auto started = settle(service.start(QStringLiteral("zh_CN"), microphone.sourceName, true, true, true, {}));
        QVERIFY(started.value);
        // The mute is already in force when the start settles, before any sound is fed.
        QCOMPARE(hardware->sinkMute(sink), std::optional<bool>(true));
        MicrophoneFeed feed(microphone.fifoPath);
        QVERIFY(feed.isOpen());
        // Two seconds in the source's own rate and channel count: any conversion for the
        // recogniser is left to the capture code.
        feed.write(TestAudio::sine(440, 0.5, microphone.sampleRate, microphone.channels, 2.0));

        QList<SpeechEvent::Kind> kinds;
        bool levels = false;
        // Reads until the first partial with text, which shows that audio has gone all the way
        // through the recogniser before the stop is asked for.
        for (;;) {
            auto next = settle(started.value->next());
            // The outer value is missing when the read failed, the inner one when the stream has
            // ended. Either fails the test here instead of looping on.
            QVERIFY(next.value && *next.value);
            const SpeechEvent &event = **next.value;
            levels = levels || event.kind() == SpeechEvent::Kind::audioLevel;
            // Levels are kept out of the list because they may come before any speech, and the
            // check on the first kind would then depend on timing.
            if (event.kind() != SpeechEvent::Kind::audioLevel)
                kinds.append(event.kind());
            if (event.kind() == SpeechEvent::Kind::partial && !event.text().isEmpty())
                break;
        }
        QVERIFY(levels);
        // The list cannot be empty here, since the loop is left only after a partial has been
        // appended.
        QCOMPARE(kinds.first(), SpeechEvent::Kind::speechStarted);
        feed.finishWriting();

        auto stopped = settle(service.stop());
        QVERIFY(stopped.value);
        QVERIFY(!stopped.value->rawText.isEmpty());
        QVERIFY(stopped.value->audioRelativePath);
        // The service returns a path relative to the audio directory, so it is resolved there
        // before the size is read.
        QVERIFY(QFileInfo(QDir(paths.audioDirectory()).filePath(*stopped.value->audioRelativePath)).size() > 0);
        // By the time the stop settles the sink is audible again, and the engine stays warm for
        // the next capture.
        QCOMPARE(hardware->sinkMute(sink), std::optional<bool>(false));
        QVERIFY(service.hasWarmEngine());
    }

    // The warm engine is the audio layer's: once the default input changes, the engine made for
    // it is not kept for the next capture.
    void theWarmEngineGoesWhenTheDefaultInputChanges()
    {
        QTemporaryDir dir;
        auto hardware = std::make_shared<PulseAudioHardware>(dir.path());
        auto audio = std::make_shared<PulseAudioSpeechBackend>(
            hardware, DictationRecordings(ApplicationPaths(dir.filePath(QStringLiteral("data")))));
        auto resources = std::make_shared<WhisperSpeechResources>(dir.filePath(QStringLiteral("speech")),
                                                                  QUrl(QStringLiteral("http://127.0.0.1:9")));
        // No model files are written for this test: it goes no further than prewarming the input,
        // which succeeds without them.
        WhisperSpeechService service(audio, resources, std::make_shared<WhisperEngineLoader>());
        const auto &microphones = HeadlessDesktop::current()->microphones();
        const auto setDefaultSource = [](const QString &name) {
            HeadlessDesktop::current()->pactl({QStringLiteral("set-default-source"), name});
        };
        // Sets a known default first, so that choosing the second microphone later is a real
        // change.
        setDefaultSource(microphones.at(0).sourceName);

        // std::nullopt names no source, so the engine is made for the default input and a change
        // of that default concerns it.
        QVERIFY(settle(service.prewarmAudioInput(std::nullopt)).value);
        QVERIFY(service.hasWarmEngine());
        setDefaultSource(microphones.at(1).sourceName);
        // The sound server reports the change in its own time, so the condition is polled, with
        // the event loop running, for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(!service.hasWarmEngine(), 5000);
        // The session outlives this test, so the first microphone is made the default again for
        // the tests that follow.
        setDefaultSource(microphones.at(0).sourceName);
    }

    // The recording's close writes the file's final header: when that write fails, the recording
    // says so, and the service deletes the file instead of keeping one without its length.
    void aRecordingWhoseLastHeaderCannotBeWrittenHasAFailedWrite()
    {
        QTemporaryDir dir;
        auto hardware = std::make_shared<PulseAudioHardware>(dir.path());
        PulseAudioSpeechBackend audio(hardware, DictationRecordings(ApplicationPaths(dir.filePath(QStringLiteral("data")))));
        std::unique_ptr<SpeechAudioEngine> engine = audio.makeEngine(std::nullopt);
        // The engine is never started, so no audio reaches the writer, and the check before the
        // close shows that preparing the file went well.
        const SpeechAudioBackend::Recording recording = audio.prepareRecording(*engine);
        QVERIFY(recording.writer);
        QVERIFY(!recording.writer->hasWriteFailure());
        {
            // The limit belongs to this block alone: it covers the close and is gone before the
            // failure is read and the file deleted.
            const FileSizeLimit limit(1000); // below the header's 4 KiB
            QVERIFY(limit.isSet());
            recording.writer->close();
        }
        QVERIFY(recording.writer->hasWriteFailure());
        // No service takes part in this test, so the file is deleted here by hand.
        audio.deleteRecording(recording.relativePath);
    }

    // At stop the resampler's filter still holds the newest audio: it reaches the analyser too.
    void theResamplersTailIsHandedOverAtStop()
    {
        QTemporaryDir dir;
        auto hardware = std::make_shared<PulseAudioHardware>(dir.path());
        PulseAudioSpeechBackend audio(hardware, DictationRecordings(ApplicationPaths(dir.filePath(QStringLiteral("data")))));
        const auto &microphone = HeadlessDesktop::current()->microphones().at(1); // 44.1 kHz stereo
        std::unique_ptr<SpeechAudioEngine> engine = audio.makeEngine(microphone.sourceName);
        // Both streams are unbounded because the captured samples are not read until after the
        // stop; a bounded buffer could lose some and spoil the count.
        auto [captured, capturedProducer] = EventStream<SpeechSamples>::make(EventStreamBuffering::unbounded());
        auto [events, eventsProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        engine->start(SpeechAudioTap{capturedProducer, eventsProducer, nullptr, {}});
        constexpr int blocks = 8;
        // 8 blocks of 2048 frames are 16384 frames, about 0.37 s at 44100 Hz.
        const double seconds = double(blocks * 2048) / microphone.sampleRate;
        MicrophoneFeed feed(microphone.fifoPath);
        QVERIFY(feed.isOpen());
        feed.write(TestAudio::sine(440, 0.5, microphone.sampleRate, microphone.channels, seconds));
        feed.finishWriting();
        // Counts one audioLevel event for each block of 2048 frames; other kinds add 0. After the
        // eighth the engine has taken in all that was fed, so only the filter's remainder is
        // outstanding at the stop.
        for (int levels = 0; levels < blocks;) {
            auto next = settle(events.next());
            QVERIFY(next.value && *next.value);
            levels += (**next.value).kind() == SpeechEvent::Kind::audioLevel;
        }
        // The order matters: the stop pushes the resampler's tail into the captured stream, and
        // only then may the producer finish, which lets collect return.
        engine->stop();
        capturedProducer.finish();
        std::size_t samples = 0;
        for (const SpeechSamples &chunk : collect(captured))
            samples += chunk.samples.size();
        // 16384 frames at 44100 Hz become about 5944.3 samples at 16000 Hz, so 5943 to 5946 pass.
        // Frames are counted once although the source is stereo: the chunks hold a single channel.
        const double expected = blocks * 2048 * 16000.0 / microphone.sampleRate;
        QVERIFY2(std::abs(double(samples) - expected) <= 2, qPrintable(QStringLiteral("%1 of %2").arg(samples).arg(expected)));
    }
};

// Asks the headless desktop for PulseAudio; where that cannot be had, initTestCase skips the
// tests.
SOVRI_DESKTOP_TEST_MAIN(PulseSpeechTest, sovri::HeadlessDesktop::Options{.pulseAudio = true})
#include "tst_pulsespeech.moc"
