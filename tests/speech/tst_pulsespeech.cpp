#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/speech/PulseAudioSpeechBackend.h"
#include "linux/speech/WhisperEngineLoader.h"
#include "linux/speech/WhisperSpeechService.h"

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
    void initTestCase()
    {
        if (!HeadlessDesktop::current() || !HeadlessDesktop::current()->failure().isEmpty())
            QSKIP("no headless PulseAudio here");
        WhisperEngine::setLogHandler([](int, const std::string &) {});
    }

    void aCaptureFromTheMicrophoneEndsInATranscriptAndARecording()
    {
        QTemporaryDir dir;
        const ApplicationPaths paths(dir.filePath(QStringLiteral("data")));
        auto hardware = std::make_shared<PulseAudioHardware>(dir.path());
        auto audio = std::make_shared<PulseAudioSpeechBackend>(hardware, DictationRecordings(paths));
        auto resources = std::make_shared<WhisperSpeechResources>(dir.filePath(QStringLiteral("speech")),
                                                                  QUrl(QStringLiteral("http://127.0.0.1:9")));
        const auto files = resources->files();
        QVERIFY(QDir().mkpath(QFileInfo(files.speechModel).absolutePath()));
        QVERIFY(QDir().mkpath(QFileInfo(files.voiceActivityModel).absolutePath()));
        TestWhisperModel::write(files.speechModel.toStdString());
        TestVadModel::write(files.voiceActivityModel.toStdString(), TestVadModel::Verdict::alwaysSpeech);
        WhisperRecognizerOptions options;
        options.threads = 2;
        options.pinnedTokensPerSecond = 3;
        WhisperSpeechService service(audio, resources, std::make_shared<WhisperEngineLoader>(options));

        const auto &microphone = HeadlessDesktop::current()->microphones().first();
        const QString sink = HeadlessDesktop::current()->sinkName();
        auto started = settle(service.start(QStringLiteral("zh_CN"), microphone.sourceName, true, true, true, {}));
        QVERIFY(started.value);
        QCOMPARE(hardware->sinkMute(sink), std::optional<bool>(true));
        MicrophoneFeed feed(microphone.fifoPath);
        QVERIFY(feed.isOpen());
        feed.write(TestAudio::sine(440, 0.5, microphone.sampleRate, microphone.channels, 2.0));

        QList<SpeechEvent::Kind> kinds;
        bool levels = false;
        for (;;) {
            auto next = settle(started.value->next());
            QVERIFY(next.value && *next.value);
            const SpeechEvent &event = **next.value;
            levels = levels || event.kind() == SpeechEvent::Kind::audioLevel;
            if (event.kind() != SpeechEvent::Kind::audioLevel)
                kinds.append(event.kind());
            if (event.kind() == SpeechEvent::Kind::partial && !event.text().isEmpty())
                break;
        }
        QVERIFY(levels);
        QCOMPARE(kinds.first(), SpeechEvent::Kind::speechStarted);
        feed.finishWriting();

        auto stopped = settle(service.stop());
        QVERIFY(stopped.value);
        QVERIFY(!stopped.value->rawText.isEmpty());
        QVERIFY(stopped.value->audioRelativePath);
        QVERIFY(QFileInfo(QDir(paths.audioDirectory()).filePath(*stopped.value->audioRelativePath)).size() > 0);
        QCOMPARE(hardware->sinkMute(sink), std::optional<bool>(false));
        QVERIFY(service.hasWarmEngine());
    }
};

SOVRI_DESKTOP_TEST_MAIN(PulseSpeechTest, sovri::HeadlessDesktop::Options{.pulseAudio = true})
#include "tst_pulsespeech.moc"
