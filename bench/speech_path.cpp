// The time from the end of input to the final transcript through WhisperSpeechService, for a 5 s,
// a 30 s and a 60 s utterance fed in real time, and for 30 s of espeak-ng speech with a pause every
// 4 s, beside one bare decoding of the same audio with the same
// model (the facade's single whisper_full call over the whole utterance, full audio context), and
// the CPU time spent while the utterance was spoken. The models are random-weight models with each
// candidate's exact hyper-parameters and quantisation: speed does not depend on weight values, and
// the token count is pinned (end-of-text held back until 3 tokens per second of audio, then forced).
// The voice-activity model always hears speech, so no pause commits the window early; the paused row
// hears speech where the audio is loud, as the tests' detector does. The tail is split into the wait
// for the decode under way at the stop, the decodes after it (with the audio they decoded) and the
// rest (the audio's stop and the transcript's assembly). Last, the time a cancel takes while a decode
// runs. Each row also says whether the take was kept whole (no audio refused on its way, a
// transcript at the stop); with --busy N beside the decoding threads on few cores it shows whether a
// take survives an oversubscribed machine, and its tail there.
//
//   bench_speech_path [threads=8] [candidate substring] [--busy N] [--wait-policy default|passive|spin=N]
//                     [--slice default|microseconds]
//                     [--rows 5,30,60,30p]

#include "linux/speech/WhisperEngineLoader.h"
#include "linux/speech/WhisperSpeechModels.h"
#include "linux/speech/WhisperSpeechService.h"
#include "tests/support/Settle.h"

#include "tests/support/desktop/TestAudio.h"

#include "EngineLoad.h"
#include "ScriptedSpeech.h"
#include "TestVadModel.h"
#include "TestWhisperModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

using namespace sovri;

namespace {

constexpr float tokensPerSecond = 3;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TestWhisperModel::Shape shapeOf(const QString &file)
{
    if (file.contains(QLatin1String("large-v3-turbo")))
        return TestWhisperModel::Shape::largeV3TurboQ5_0();
    if (file.contains(QLatin1String("small")))
        return TestWhisperModel::Shape::smallQ5_1();
    return TestWhisperModel::Shape::baseQ5_1();
}

struct Figures {
    double tailMs = 0;
    double bareMs = 0;
    double cpuSeconds = 0;
    int finals = 0;
};

// The real engine, with a detector that hears speech where the audio is loud.
class LoudnessDetecting final : public SpeechEngineLoading {
public:
    explicit LoudnessDetecting(std::shared_ptr<SpeechEngineLoading> engines) : m_engines(std::move(engines)) {}
    std::shared_ptr<SpeechRecognizing> recognizer(const QString &modelPath) override
    {
        return m_engines->recognizer(modelPath);
    }
    std::unique_ptr<VoiceActivityDetecting> detector(const QString &) override
    {
        return std::make_unique<ScriptedVoiceActivity>();
    }

private:
    std::shared_ptr<SpeechEngineLoading> m_engines;
};

// 3.6 s of espeak-ng speech and 0.4 s of silence, again and again; loud noise where espeak-ng fails.
std::vector<float> pausedSpeech(double seconds)
{
    const QByteArray spoken = TestAudio::speech(QStringLiteral("the meeting moves to thursday afternoon at three"),
                                                WhisperEngine::sampleRate, 1, 3.6);
    std::vector<float> phrase(spoken.size() / qsizetype(sizeof(float)));
    std::memcpy(phrase.data(), spoken.constData(), phrase.size() * sizeof(float));
    if (phrase.empty())
        phrase = noise(3.6, 5);
    std::vector<float> samples;
    while (double(samples.size()) < seconds * WhisperEngine::sampleRate) {
        samples.insert(samples.end(), phrase.begin(), phrase.end());
        samples.insert(samples.end(), std::size_t(0.4 * WhisperEngine::sampleRate), 0.0f);
    }
    samples.resize(std::size_t(seconds * WhisperEngine::sampleRate));
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    bench::applyWaitPolicy(argc, argv);
    bench::applySlice(argc, argv);
    const int busy = std::atoi(bench::takeOption(argc, argv, "--busy", "0").c_str());
    // Rows by name: 5, 30, 60 (no pause) and 30p (a pause every 4 s).
    const QStringList rows = QString::fromStdString(bench::takeOption(argc, argv, "--rows", "5,30,60,30p")).split(u',');
    QCoreApplication app(argc, argv);
    // "auto" (0): the engine's own choice at each decode.
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    WhisperEngine::setLogHandler([](int, const std::string &) {});
    QTemporaryDir dir;

    std::printf("speech path, %d threads, tokens pinned at %.0f per second of audio, %d busy processes, %s, %s, %s\n",
                threads, tokensPerSecond, busy, bench::waitPolicyInEffect().c_str(), bench::sliceInEffect().c_str(),
                bench::loadAverage().c_str());
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int coreCount = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    std::printf("%d cores: %.1fx oversubscribed by the busy processes and decoding threads\n", coreCount,
                double(busy + threads) / coreCount);
    std::printf("%-24s %-7s %5s %8s %8s %16s %8s %8s %7s %7s %7s\n", "model", "audio", "kept", "tail ms", "wait ms",
                "decode ms (s)", "rest ms", "bare ms", "ratio", "cpu s", "threads");
    const bench::BusyLoad load(busy);
    for (const WhisperModelFile &candidate : WhisperSpeechModels::candidates()) {
        if (!only.isEmpty() && !candidate.path.contains(only))
            continue;
        const QString folder = dir.filePath(candidate.path);
        auto resources = std::make_shared<WhisperSpeechResources>(folder, QUrl(QStringLiteral("http://127.0.0.1:9")), candidate,
                                                                  WhisperSpeechModels::voiceActivity());
        const auto files = resources->files();
        QDir().mkpath(QFileInfo(files.speechModel).absolutePath());
        QDir().mkpath(QFileInfo(files.voiceActivityModel).absolutePath());
        TestWhisperModel::write(files.speechModel.toStdString(), shapeOf(candidate.path), 7);
        TestVadModel::write(files.voiceActivityModel.toStdString(), TestVadModel::Verdict::alwaysSpeech);

        WhisperRecognizerOptions options;
        options.threads = threads;
        options.pinnedTokensPerSecond = tokensPerSecond;
        auto loader = std::make_shared<WhisperEngineLoader>(options);
        auto audio = std::make_shared<ScriptedAudioBackend>();
        WhisperSpeechService service(audio, resources, loader);
        auto pausingAudio = std::make_shared<ScriptedAudioBackend>();
        WhisperSpeechService pausing(pausingAudio, resources, std::make_shared<LoudnessDetecting>(loader));
        auto bare = WhisperEngine::load(files.speechModel.toStdString());

        // Loads the engine once, outside the figures.
        {
            auto started = settle(service.start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
            audio->latest->feed(noise(1.0, 1));
            settle(service.stop());
        }
        struct Row {
            double seconds;
            bool paused;
        };
        for (const Row row : {Row{5.0, false}, Row{30.0, false}, Row{60.0, false}, Row{30.0, true}}) {
            if (!rows.contains(QString::number(row.seconds) + (row.paused ? QStringLiteral("p") : QString())))
                continue;
            const double seconds = row.seconds;
            const std::vector<float> utterance = row.paused ? pausedSpeech(seconds) : noise(seconds, 3);
            WhisperSpeechService &through = row.paused ? pausing : service;
            ScriptedAudioBackend &backend = row.paused ? *pausingAudio : *audio;
            auto started = settle(through.start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
            ScriptedAudioEngine *engine = backend.latest;
            Figures figures;
            const double cpuBefore = cpuSeconds();
            QElapsedTimer clock;
            clock.start();
            constexpr std::size_t buffer = 683; // 2048 frames at 48 kHz
            for (std::size_t i = 0; i < utterance.size(); i += buffer) {
                engine->feed({utterance.begin() + std::ptrdiff_t(i),
                              utterance.begin() + std::ptrdiff_t(std::min(utterance.size(), i + buffer))});
                const qint64 due = qint64(double(i + buffer) / WhisperEngine::sampleRate * 1000.0);
                while (clock.elapsed() < due)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, int(due - clock.elapsed()));
            }
            figures.cpuSeconds = cpuSeconds() - cpuBefore;
            QElapsedTimer tail;
            tail.start();
            auto stopped = settle(through.stop());
            figures.tailMs = double(tail.nsecsElapsed()) / 1e6;
            const bool kept = stopped.value.has_value() && engine->dropped == 0;
            if (!stopped.value)
                std::printf("  (no transcript: %s)\n",
                            stopped.error ? qPrintable(userFacingErrorText(QString(), stopped.error)) : "");
            const WhisperAnalyzerTail split = through.lastTail().value_or(WhisperAnalyzerTail{});

            WhisperRecognizer recognizer(nullptr, options);
            WhisperDecodeOptions bareOptions = recognizer.decodeOptions(seconds, *WhisperLanguage::forLocale(QStringLiteral("zh_CN")));
            bareOptions.audioContext = 0;
            QElapsedTimer bareClock;
            bareClock.start();
            const auto result = bare->transcribe(utterance.data(), utterance.size(), bareOptions);
            figures.bareMs = double(bareClock.nsecsElapsed()) / 1e6;
            char audioLabel[16];
            std::snprintf(audioLabel, sizeof audioLabel, "%.0fs%s", seconds, row.paused ? " p4" : "");
            char decodeLabel[32];
            std::snprintf(decodeLabel, sizeof decodeLabel, "%.0f (%.1f)", split.decodeSeconds * 1000,
                          split.decodedAudioSeconds);
            // The threads the bare decode took: with "auto", the engine's own choice at that moment.
            std::printf("%-24s %-7s %5s %8.0f %8.0f %16s %8.0f %8.0f %7.2f %7.1f %7d   (bare: %d tokens)  %s\n",
                        qPrintable(candidate.path), audioLabel, kept ? "yes" : "no", figures.tailMs, split.waitSeconds * 1000, decodeLabel,
                        figures.tailMs - (split.waitSeconds + split.decodeSeconds) * 1000, figures.bareMs,
                        figures.tailMs / figures.bareMs, figures.cpuSeconds, result.threads, result.tokens,
                        bench::loadAverage().c_str());
            std::fflush(stdout);
        }
        {
            // Cancel while a decode of the first 3 s runs: how long until the capture has ended.
            auto started = settle(service.start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
            audio->latest->feed(noise(3.0, 4));
            QElapsedTimer running;
            running.start();
            while (running.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QElapsedTimer cancelling;
            cancelling.start();
            settle(service.cancel());
            std::printf("%-30s cancel during a decode: %.0f ms\n", qPrintable(candidate.path),
                        double(cancelling.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
        }
        QFile::remove(files.speechModel);
    }
    return 0;
}
