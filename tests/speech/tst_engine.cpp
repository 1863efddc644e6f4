/*
 * Runs captures through WhisperSpeechService down to real model files, with scripted audio input
 * and an idle timer fired by hand. makeService() writes the model files into a folder of their
 * own, builds the service and leaves its audio backend, loader and timer in the members. A test
 * then starts a capture, feeds noise through m_audio, stops or cancels, and reads the event stream
 * to its end. Since those members belong to the service made last, the helpers work with that one
 * only. Some tests overwrite the model file afterwards to see how a load failure reaches the
 * capture.
 */
#include "linux/speech/WhisperEngineLoader.h"
#include "linux/speech/WhisperRecognizer.h"
#include "linux/speech/WhisperSpeechService.h"

#include "ManualTimer.h"
#include "ScriptedSpeech.h"
#include "Settle.h"
#include "TestVadModel.h"
#include "TestWhisperModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace sovri;

// The service over the real engine: a generated random-weight speech model, and voice-activity
// models that always or never hear speech.
class EngineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once, before the tests. Each model is written below this folder, so without it none
        // of them could run.
        QVERIFY(m_dir.isValid());
        // An empty handler swallows the engine's log lines, which would otherwise mix with the
        // test output.
        WhisperEngine::setLogHandler([](int, const std::string &) {});
    }

    void speechGivesEventsInOrderAndAFinal()
    {
        auto service = makeService(TestVadModel::Verdict::alwaysSpeech, TestWhisperModel::Shape(), 3);
        auto started = settle(service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, true, {}));
        QVERIFY(started.value);
        m_audio->latest->feed(noise(2.0, 1));
        // Live results while the voice goes on: speech first, then a partial with text.
        QList<SpeechEvent> events;
        // Takes events one at a time until one carries text. If the stream ends or fails first,
        // the check inside leaves the test, so the loop can't go on without events.
        while (events.isEmpty() || events.last().text().isEmpty()) {
            auto next = settle(started.value->next());
            QVERIFY(next.value && *next.value);
            events.append(**next.value);
        }
        // More voice after the first partial, so that stop() has audio to finish which that
        // partial did not cover.
        m_audio->latest->feed(noise(1.0, 2));
        auto stopped = settle(service->stop());
        QVERIFY(stopped.value);
        QVERIFY(!stopped.value->rawText.isEmpty());
        std::exception_ptr error;
        // Appends what came after the partial. Together with the events taken above, this is the
        // whole stream in order.
        events += collect(*started.value, &error);
        QVERIFY(!error);
        QCOMPARE(events.first().kind(), SpeechEvent::Kind::speechStarted);
        // The last event and the value returned by stop() must carry the same text, as a caller
        // may use either.
        QCOMPARE(events.last(), SpeechEvent::finalTranscript(stopped.value->rawText));
        // Leaves out the first and the last event, both checked above, so speech is reported once
        // and the final comes once.
        for (qsizetype i = 1; i + 1 < events.size(); ++i)
            QCOMPARE(events[i].kind(), SpeechEvent::Kind::partial);
        // The last partial already shows the final text, so the display doesn't change when the
        // final arrives. The index is valid: the loop above ends with at least a start and a
        // partial, and the final follows.
        QCOMPARE(events.at(events.size() - 2).text(), stopped.value->rawText);
    }

    void silenceGivesNoTranscript()
    {
        // The audio fed is noise, not silence. It is the detector's verdict that makes it count as
        // silence.
        auto service = makeService(TestVadModel::Verdict::neverSpeech, TestWhisperModel::Shape(), 3);
        auto started = settle(service->start(QStringLiteral("en_US"), std::nullopt, false, false, true, {}));
        QVERIFY(started.value);
        m_audio->latest->feed(noise(2.0, 2));
        QTest::qWait(100);
        auto stopped = settle(service->stop());
        // stop() must fail with this kind of error, so an empty transcript isn't passed on as a
        // result.
        const auto error = stopped.errorAs<SovriError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), SovriError::Kind::emptyTranscription);
        const auto events = collect(*started.value);
        // Partials without text are allowed, but no start of speech. An empty list passes too.
        QVERIFY(std::all_of(events.begin(), events.end(), [](const SpeechEvent &e) {
            return e.kind() == SpeechEvent::Kind::partial && e.text().isEmpty();
        }));
    }

    void cancelEndsADecodeAsCancelled()
    {
        // Wide enough, and with enough tokens pinned, that one decode takes well over a second.
        TestWhisperModel::Shape shape;
        shape.state = 384;
        shape.heads = 6;
        shape.audioLayers = 2;
        shape.textLayers = 2;
        // One thread: ggml checks the abort flag between graph nodes, and on a busy machine the
        // barrier between several threads' nodes is what would wait.
        auto service = makeService(TestVadModel::Verdict::alwaysSpeech, shape, 60, 1);
        const auto audio = noise(3.0, 3);
        qint64 wholeMs = 0;
        {
            // One whole decode of this audio takes far longer than the bound below.
            WhisperRecognizerOptions options;
            // The same thread count and pinned tokens as the service above, so that this time is
            // comparable with the decode that is cancelled.
            options.threads = 1;
            options.pinnedTokensPerSecond = 60;
            // Reads the file that makeService() has just written. The recognizer and its engine
            // are gone at the end of this block, before the capture starts.
            WhisperRecognizer recognizer(WhisperEngine::load(m_lastModel.toStdString()), options);
            QElapsedTimer whole;
            whole.start();
            QVERIFY(recognizer.decode(audio, *WhisperLanguage::forLocale(QStringLiteral("zh_CN")), {}));
            wholeMs = whole.elapsed();
        }
        // Captured by reference in the callback below, so it has to outlive the capture. Once set
        // it stays set, whatever milestones follow.
        bool prepared = false;
        auto started = settle(service->start(QStringLiteral("zh_CN"), std::nullopt, false, false, false,
                                             [&prepared](CaptureMilestone milestone, MonotonicInstant) {
                                                 prepared = prepared || milestone == CaptureMilestone::analyzerPrepared;
                                             }));
        QVERIFY(started.value);
        // Loading this larger model takes a while. Feeding starts after it, so the short wait
        // below is spent on decoding and not on loading.
        QTRY_VERIFY_WITH_TIMEOUT(prepared, 20000);
        m_audio->latest->feed(audio);
        // Gives a decode time to begin, so that cancel() meets one that is running.
        QTest::qWait(150);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(settle(service->cancel()).value);
        const qint64 elapsed = timer.elapsed();
        qInfo("cancel took %lld ms", elapsed);
        // How long the abort takes is the benchmark's to measure (whisper's log-mel step polls no
        // abort flag); here the capture must end as cancelled rather than with a transcript.
        qInfo("a whole decode took %lld ms", wholeMs);
        std::exception_ptr error;
        collect(*started.value, &error);
        // Turns the stream's exception into its kind. An exception of another type becomes an
        // empty optional, so the comparison below fails instead of the exception escaping.
        const auto kind = [&]() -> std::optional<SovriError::Kind> {
            try {
                std::rethrow_exception(error);
            } catch (const SovriError &e) {
                return e.kind();
            } catch (...) {
                return std::nullopt;
            }
        }();
        QCOMPARE(kind, SovriError::Kind::cancelled);
    }

    // whisper.cpp takes the sizes in a file's header on trust; a file of the other kind, or
    // garbage after the right magic, must be refused before it reads them.
    void aModelFileOfAnotherKindIsRefused_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("asSpeechModel");
        QTest::newRow("voice activity as speech") << QStringLiteral("voice activity") << true;
        QTest::newRow("speech as voice activity") << QStringLiteral("speech") << false;
        QTest::newRow("garbage as speech") << QStringLiteral("garbage") << true;
        QTest::newRow("garbage as voice activity") << QStringLiteral("garbage") << false;
        QTest::newRow("empty as speech") << QString() << true;
        QTest::newRow("empty as voice activity") << QString() << false;
    }

    void aModelFileOfAnotherKindIsRefused()
    {
        QFETCH(QString, content);
        QFETCH(bool, asSpeechModel);
        // The same path for each row; every branch below writes the file anew.
        const std::string path = m_dir.filePath(QStringLiteral("wrong.bin")).toStdString();
        if (content == QLatin1String("voice activity")) {
            TestVadModel::write(path, TestVadModel::Verdict::alwaysSpeech);
        } else if (content == QLatin1String("speech")) {
            TestWhisperModel::write(path);
        } else {
            // Local to this branch, so the file is flushed and closed before a loader opens it.
            // Truncating drops what an earlier row left there.
            QFile file(QString::fromStdString(path));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // With empty content nothing is written, which leaves a file of zero bytes.
            if (!content.isEmpty()) {
                const quint32 magic = 0x67676d6c;
                file.write(reinterpret_cast<const char *>(&magic), sizeof magic);
                // A fixed seed gives the same garbage in each run, so a failure can be repeated.
                std::mt19937 random(5);
                QByteArray bytes(4096, Qt::Uninitialized);
                for (char &byte : bytes)
                    byte = char(random());
                file.write(bytes);
            }
        }
        try {
            if (asSpeechModel)
                WhisperEngine::load(path);
            else
                WhisperVoiceActivityDetector::load(path);
            // Reached only when the load returned. An exception of another type is not caught
            // below and fails the test as well.
            QFAIL("the file was loaded");
        } catch (const WhisperEngineError &error) {
            QCOMPARE(error.kind(), WhisperEngineError::Kind::loadFailed);
        }
    }

    void aSpeechModelOfAnotherKindEndsTheCaptureWithAClearError()
    {
        auto service = makeService(TestVadModel::Verdict::alwaysSpeech, TestWhisperModel::Shape(), 3);
        // Overwritten after the service is built but before its first capture. The model is read
        // when a capture needs it, so the loader meets the wrong file.
        TestVadModel::write(m_lastModel.toStdString(), TestVadModel::Verdict::alwaysSpeech);
        QCOMPARE(captureFailure(*service), QStringLiteral("语音模型文件无法加载"));
        // A failed load must not leave a session behind.
        QVERIFY(!service->hasSession());
    }

    // Idle for the delay, the model file's engine is freed; the next capture reads the file again.
    void anIdleServiceUnloadsTheModelAndTheNextCaptureLoadsIt()
    {
        auto service = makeService(TestVadModel::Verdict::alwaysSpeech, TestWhisperModel::Shape(), 3);
        // Building the service loads nothing; the first capture does.
        QVERIFY(!m_loader->isLoaded());
        QVERIFY(!transcribe(*service).isEmpty());
        QVERIFY(m_loader->isLoaded());
        // Fires the idle timer by hand instead of waiting for the delay.
        QVERIFY(m_idle->fire());
        // The engine is not necessarily freed by the time fire() returns, so this waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_loader->isLoaded(), 10000);
        QVERIFY(!transcribe(*service).isEmpty());
        QVERIFY(m_loader->isLoaded());
        // Read from the file again: one that became unreadable meanwhile ends the capture clearly.
        QVERIFY(m_idle->fire());
        QTRY_VERIFY_WITH_TIMEOUT(!m_loader->isLoaded(), 10000);
        // Replaced while no engine is loaded. With the old engine still in memory, the next
        // capture would not notice the change.
        TestVadModel::write(m_lastModel.toStdString(), TestVadModel::Verdict::alwaysSpeech);
        QCOMPARE(captureFailure(*service), QStringLiteral("语音模型文件无法加载"));
        QVERIFY(!m_loader->isLoaded());
    }

private:
    // Builds a service with fresh models. `tokensPerSecond` pins how many tokens a decode
    // produces, so the random weights still give text and a predictable amount of work.
    std::unique_ptr<WhisperSpeechService> makeService(TestVadModel::Verdict verdict, const TestWhisperModel::Shape &shape,
                                                      float tokensPerSecond, int threads = 2)
    {
        // Numbered, so the models of one service are never overwritten by those of the next.
        const QString folder = m_dir.filePath(QString::number(++m_services));
        auto resources = std::make_shared<WhisperSpeechResources>(folder, QUrl(QStringLiteral("http://127.0.0.1:9")));
        const auto files = resources->files();
        // The paths come from the resources object, and their folders don't exist yet in a new
        // directory. The two files may lie in different ones, so both are created.
        QDir().mkpath(QFileInfo(files.speechModel).absolutePath());
        QDir().mkpath(QFileInfo(files.voiceActivityModel).absolutePath());
        TestWhisperModel::write(files.speechModel.toStdString(), shape);
        // Kept so that a test can load or overwrite the speech model of this service.
        m_lastModel = files.speechModel;
        TestVadModel::write(files.voiceActivityModel.toStdString(), verdict);
        WhisperRecognizerOptions options;
        options.threads = threads;
        options.pinnedTokensPerSecond = tokensPerSecond;
        m_audio = std::make_shared<ScriptedAudioBackend>();
        m_loader = std::make_shared<WhisperEngineLoader>(options);
        m_idle = std::make_shared<ManualTimer::State>();
        SpeechIdleUnload idleUnload;
        // The lambda copies the shared pointer. A later makeService() replaces m_idle, but this
        // service's timers stay tied to their own state.
        idleUnload.makeTimer = [idle = m_idle] { return std::make_unique<ManualTimer>(idle); };
        return std::make_unique<WhisperSpeechService>(m_audio, resources, m_loader, WhisperAnalyzerOptions(),
                                                      idleUnload);
    }

    // The reason of the speech-unavailable error that ends a capture started on `service`; a
    // marker text when it ends otherwise.
    QString captureFailure(WhisperSpeechService &service)
    {
        auto started = settle(service.start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
        // A load failure is expected on the event stream, not from start(), so a failed start
        // counts as a different outcome.
        if (!started.value)
            return QStringLiteral("(the start failed)");
        std::exception_ptr error;
        collect(*started.value, &error);
        // Checked first, because a null exception pointer must not be rethrown.
        if (!error)
            return QStringLiteral("(no error)");
        try {
            std::rethrow_exception(error);
        } catch (const SovriError &e) {
            // The marker texts stand in parentheses, so none of them can equal an expected reason,
            // and a failed comparison shows which way the capture ended.
            return e.kind() == SovriError::Kind::speechUnavailable ? e.reason() : QStringLiteral("(another kind)");
        } catch (...) {
            return QStringLiteral("(another error)");
        }
    }

    // Two seconds of voice through `service`: its transcript.
    QString transcribe(WhisperSpeechService &service)
    {
        auto started = settle(service.start(QStringLiteral("zh_CN"), std::nullopt, false, false, false, {}));
        if (!started.value)
            return QString();
        // Reaches the capture through m_audio, so `service` has to be the one made last.
        m_audio->latest->feed(noise(2.0, 1));
        auto stopped = settle(service.stop());
        return stopped.value ? stopped.value->rawText : QString();
    }

    // Declared first and so destroyed last: the loader is released before the folder and the model
    // files in it are removed.
    QTemporaryDir m_dir;
    int m_services = 0;
    QString m_lastModel;
    // This and the next two are replaced by each makeService() call, so they are null until the
    // first one.
    std::shared_ptr<ScriptedAudioBackend> m_audio;
    std::shared_ptr<WhisperEngineLoader> m_loader;
    std::shared_ptr<ManualTimer::State> m_idle;
};

QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
