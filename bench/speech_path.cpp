// The time from the end of input to the final transcript through WhisperSpeechService, for a 5 s
// and a 30 s utterance fed in real time, beside one bare decoding of the same audio with the same
// model (the facade's single whisper_full call over the whole utterance, full audio context), and
// the CPU time spent while the utterance was spoken. The models are random-weight models with each
// candidate's exact hyper-parameters and quantisation: speed does not depend on weight values, and
// the token count is pinned (end-of-text held back until 3 tokens per second of audio, then forced).
// The voice-activity model always hears speech, so no pause commits the window early. Last, the
// time a cancel takes while a decode runs.
//
//   bench_speech_path [threads=8] [candidate substring]

#include "linux/speech/WhisperEngineLoader.h"
#include "linux/speech/WhisperSpeechModels.h"
#include "linux/speech/WhisperSpeechService.h"
#include "tests/support/Settle.h"

#include "ScriptedSpeech.h"
#include "TestVadModel.h"
#include "TestWhisperModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    WhisperEngine::setLogHandler([](int, const std::string &) {});
    QTemporaryDir dir;

    std::printf("speech path, %d threads, tokens pinned at %.0f per second of audio\n", threads, tokensPerSecond);
    std::printf("%-30s %6s %12s %12s %8s %10s\n", "model", "audio", "tail ms", "bare ms", "ratio", "cpu s");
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
        auto bare = WhisperEngine::load(files.speechModel.toStdString());

        // Loads the engine once, outside the figures.
        {
            auto started = settle(service.start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
            audio->latest->feed(noise(1.0, 1));
            settle(service.stop());
        }
        for (double seconds : {5.0, 30.0}) {
            const std::vector<float> utterance = noise(seconds, 3);
            auto started = settle(service.start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
            ScriptedAudioEngine *engine = audio->latest;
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
            auto stopped = settle(service.stop());
            figures.tailMs = double(tail.nsecsElapsed()) / 1e6;
            if (!stopped.value)
                std::printf("  (no transcript)\n");

            WhisperRecognizer recognizer(nullptr, options);
            WhisperDecodeOptions bareOptions = recognizer.decodeOptions(seconds, *WhisperLanguage::forLocale(QStringLiteral("zh_CN")));
            bareOptions.audioContext = 0;
            QElapsedTimer bareClock;
            bareClock.start();
            const auto result = bare->transcribe(utterance.data(), utterance.size(), bareOptions);
            figures.bareMs = double(bareClock.nsecsElapsed()) / 1e6;
            std::printf("%-30s %5.0fs %12.0f %12.0f %8.2f %10.1f   (bare: %d tokens)\n", qPrintable(candidate.path), seconds,
                        figures.tailMs, figures.bareMs, figures.tailMs / figures.bareMs, figures.cpuSeconds, result.tokens);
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
