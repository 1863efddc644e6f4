/*
 * Runs the app's audio input, output muting, level metering and playback against a real PulseAudio
 * server in a headless session, and checks the results from outside through `pactl`. Helpers at
 * the top wrap `pactl` and read level streams with a time limit, so a silent stream fails a test
 * instead of hanging it. Captures go from a fed pipe through the engine and its tap into a file
 * and two streams, which are then compared with what was fed. The tests share one server and one
 * data directory, so the muted state, the default source and leftover files carry from one to the
 * next unless reset. `init` and `cleanup` therefore put the sink and default source back around
 * each test.
 */
#include "HeadlessDesktop.h"
#include "TestAudio.h"
#include "support/Settle.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "linux/audio/CaptureTap.h"
#include "linux/microphonetest/MicrophoneLevelTester.h"
#include "linux/pulseaudio/AudioInputWarmUp.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/pulseaudio/PulseAudioInputEngine.h"
#include "linux/recordings/DictationRecordings.h"
#include "linux/recordings/RecordingPlayer.h"

#include <sndfile.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <numbers>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// Dereferences the current desktop without a check, so it may be called only once one is known to
// exist. `init` requires that first, and `cleanup` tests for it before calling here.
HeadlessDesktop& desktop()
{
    return *HeadlessDesktop::current();
}

// Trimming drops the newline that ends the output, which the exact comparison in `sinkMuted`, the
// row count in `recordStreams` and the module index kept by `ExtraMicrophone` all rely on. The
// command's own success is not reported, so a failed call shows up as unexpected text.
QString pactlOutput(const QStringList& arguments)
{
    QString output;
    desktop().pactl(arguments, &output);
    return output.trimmed();
}

// What `pactl get-sink-mute` says of the session's sink.
bool sinkMuted()
{
    // Compares the whole reply, so any other text, an empty one included, counts as not muted.
    return pactlOutput({QStringLiteral("get-sink-mute"), desktop().sinkName()}) == QStringLiteral("Mute: yes");
}

// Sends an absolute state rather than a toggle, so calling it twice with the same value changes
// nothing.
void setSinkMuted(bool muted)
{
    desktop().pactl({QStringLiteral("set-sink-mute"), desktop().sinkName(), muted ? QStringLiteral("1") : QStringLiteral("0")});
}

// Record streams open on the server.
int recordStreams()
{
    const QString list = pactlOutput({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    // The trimmed list has no newline after its last row: two streams give one newline, and 1 + 1
    // = 2. An empty list would count as one by the same sum, so it is handled apart.
    return list.isEmpty() ? 0 : int(list.count(u'\n')) + 1;
}

void setDefaultSource(const QString& name)
{
    desktop().pactl({QStringLiteral("set-default-source"), name});
}

// A microphone without a monitor that lives as long as the object.
struct ExtraMicrophone {
    // Doubles as the device identifier: the tests pass it wherever a `uid` is expected.
    QString name;
    // The index that `load-module` printed, needed to unload the module again. Empty once it has
    // been unloaded.
    QString module;
    ExtraMicrophone(const QString& sourceName, const QString& description) : name(sourceName)
    {
        // The single quotes keep a description with a space, such as `Mic 10`, together as one
        // value when the server splits the module's arguments.
        module = pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                              QStringLiteral("source_name=") + sourceName,
                              QStringLiteral("description='%1'").arg(description)});
    }
    ~ExtraMicrophone() { unload(); }
    // May be called early to simulate unplugging. `std::exchange` empties the index while the
    // arguments are built, so the destructor's later call finds nothing to unload.
    void unload()
    {
        if (!module.isEmpty())
            desktop().pactl({QStringLiteral("unload-module"), std::exchange(module, QString())});
    }
};

// The next level, or none when nothing came within the time.
std::optional<float> nextLevel(EventStream<float>& levels, int milliseconds = 2000)
{
    // The timer cancels the wait, which then settles with an error. It still fires after a level
    // has arrived in time, but the lambda holds its own copy of the token, so nothing dangles once
    // this function has returned.
    CancellationToken token;
    QTimer::singleShot(milliseconds, [token] { token.cancel(); });
    auto settled = settle(levels.next(token));
    if (settled.error)
        return std::nullopt;
    // Two optionals are nested here: the outer one says the wait delivered, the inner one is empty
    // at the end of the stream. Callers thus get `nullopt` for a timeout, a failure and a normal
    // end alike; `endsNormally` tells them apart.
    return *settled.value;
}

// Levels until the stream ends or stays silent for a while.
QList<float> levelsUntilQuiet(EventStream<float>& levels, int milliseconds = 500)
{
    // The time limit starts afresh for each level, so it bounds the gap between levels and not the
    // whole collection. The loop tests whether a level came, not its value, so a level of 0.0 is
    // collected and does not end it.
    QList<float> all;
    while (std::optional<float> level = nextLevel(levels, milliseconds))
        all.append(*level);
    return all;
}

// Whether the stream ended normally, after whatever it still held.
bool endsNormally(EventStream<float>& levels)
{
    // The bound allows 63 held levels before the end. A stream that keeps producing gives false
    // instead of looping for ever.
    for (int i = 0; i < 64; ++i) {
        CancellationToken token;
        QTimer::singleShot(2000, [token] { token.cancel(); });
        auto settled = settle(levels.next(token));
        if (settled.error)
            return false;
        if (!*settled.value)
            return true;
    }
    return false;
}

}  // namespace

class PulseAudioTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Has to come first, since the lines below go through `desktop()`.
        SOVRI_REQUIRE_DESKTOP();
        setSinkMuted(false);
        // Several tests move the default source, and others rely on the first microphone being it.
        setDefaultSource(desktop().microphones().first().sourceName);
        QVERIFY(m_data.isValid());
    }

    void microphonesAreListedDefaultFirstThenInNaturalOrder()
    {
        PulseAudioHardware hardware(m_data.path());
        // Loaded in the opposite order to the one expected, so a list in mere load order would
        // fail.
        ExtraMicrophone ten(QStringLiteral("sovri_mic_ten"), QStringLiteral("Mic 10"));
        ExtraMicrophone two(QStringLiteral("sovri_mic_two"), QStringLiteral("Mic 2"));
        // Asks the hardware anew on each call and marks the default with a star, so one string
        // comparison covers order, names and default together.
        auto listed = [&] {
            QStringList names;
            for (const AudioInputDevice& device : hardware.inputDevices())
                names << device.name() + (device.isDefault() ? QStringLiteral(" *") : QString());
            return names;
        };
        // Natural order compares the digits as numbers, 2 before 10, where plain text order would
        // put `Mic 10` first. `Test Microphone 1` leads only because it is the default.
        QCOMPARE(listed(), (QStringList{QStringLiteral("Test Microphone 1 *"), QStringLiteral("Mic 2"),
                                        QStringLiteral("Mic 10"), QStringLiteral("Test Microphone 2")}));
        // With the default moved, `Mic 10` jumps to the front and `Test Microphone 1` falls back
        // to its place by name.
        setDefaultSource(ten.name);
        QCOMPARE(listed(), (QStringList{QStringLiteral("Mic 10 *"), QStringLiteral("Mic 2"),
                                        QStringLiteral("Test Microphone 1"), QStringLiteral("Test Microphone 2")}));
        QCOMPARE(hardware.inputDevices().first().uid(), ten.name);
        QCOMPARE(hardware.defaultInputDevice(), std::optional<QString>(ten.name));
        // A monitor plays an output back: it is no microphone, and its name finds nothing.
        QVERIFY(hardware.hasInputDevice(two.name));
        QVERIFY(!hardware.hasInputDevice(desktop().sinkName() + QStringLiteral(".monitor")));
        QVERIFY(!hardware.hasInputDevice(QStringLiteral("no_such_source")));
    }

    void theOutputIsMutedWhileListeningAndRestoredAfter_data()
    {
        // The first two columns set the scene; `mutedAfter` is the expected state once the mute
        // has been restored.
        QTest::addColumn<bool>("mutedBefore");
        QTest::addColumn<bool>("userUnmutesMeanwhile");
        QTest::addColumn<bool>("mutedAfter");
        QTest::newRow("unmuted before") << false << false << false;
        QTest::newRow("already muted before: left alone") << true << false << true;
        QTest::newRow("unmuted by the user meanwhile: stays unmuted") << false << true << false;
    }
    void theOutputIsMutedWhileListeningAndRestoredAfter()
    {
        QFETCH(bool, mutedBefore);
        QFETCH(bool, userUnmutesMeanwhile);
        QFETCH(bool, mutedAfter);
        PulseAudioHardware hardware(m_data.path());
        // Set after the hardware object is built, because its constructor can itself unmute the
        // sink when it finds a marker file.
        setSinkMuted(mutedBefore);
        const auto snapshot = hardware.muteDefaultOutput();
        QVERIFY(snapshot);
        // The fields are the sink, its state before, and whether this call changed it. For the row
        // that starts muted this is {sink, true, false}: nothing was changed, so nothing is to be
        // undone.
        QCOMPARE(*snapshot, (PulseAudioHardware::OutputMuteSnapshot{desktop().sinkName(), mutedBefore, !mutedBefore}));
        QVERIFY(sinkMuted());
        // The marker records a mute that still has to be undone, so a sink that was already muted
        // gets none.
        QCOMPARE(QFile::exists(hardware.markerFile()), !mutedBefore);
        if (userUnmutesMeanwhile)
            setSinkMuted(false);
        hardware.restoreOutputMute(*snapshot);
        QCOMPARE(sinkMuted(), mutedAfter);
        QVERIFY(!QFile::exists(hardware.markerFile()));
    }

    void aCaptureProcessKilledWhileMutedIsRestoredByTheNextStart()
    {
        QString output;
        // The helper process mutes the output in the same data directory and is killed while
        // holding it, which `run` reports as -1. Its own restore did not happen, so both the mute
        // and the marker outlive it.
        QCOMPARE(ChildProcess::run(QStringLiteral(SOVRI_MUTE_HOLDER), {m_data.path()}, 20s, &output), -1);
        QVERIFY2(sinkMuted(), qPrintable(output));
        // The file name is spelled out because asking for `markerFile()` would need a hardware
        // object, and constructing one already restores the output and removes the marker.
        QVERIFY(QFile::exists(m_data.filePath(QStringLiteral("OutputMutedBySovri.json"))));
        // Construction alone does the recovery; no other call is made before the checks.
        PulseAudioHardware hardware(m_data.path());
        QVERIFY(!sinkMuted());
        QVERIFY(!QFile::exists(hardware.markerFile()));

        // Unmuted by the user before the next start: nothing to put back, the marker goes.
        QCOMPARE(ChildProcess::run(QStringLiteral(SOVRI_MUTE_HOLDER), {m_data.path()}, 20s), -1);
        setSinkMuted(false);
        PulseAudioHardware again(m_data.path());
        QVERIFY(!sinkMuted());
        QVERIFY(!QFile::exists(again.markerFile()));
    }

    // A restore while the server does not answer keeps the marker, so that the next start puts the
    // output back.
    void aRestoreThatCannotReachTheServerKeepsTheMarker()
    {
        PulseAudioHardware hardware(m_data.path());
        const auto snapshot = hardware.muteDefaultOutput();
        QVERIFY(snapshot && snapshot->changedByUs);
        {
            // A failing `QVERIFY` returns from the function at once, so a destructor is what
            // resumes the server on every path. The block must also end before `sinkMuted()`,
            // which needs an answer from that server.
            struct Resumed {
                ~Resumed() { desktop().suspendPulseAudio(false); }
            } resumed;
            QVERIFY(desktop().suspendPulseAudio(true));
            // Has to return even though no answer can come. Because the marker stays, the mute is
            // not forgotten.
            hardware.restoreOutputMute(*snapshot);
        }
        QVERIFY(sinkMuted());
        QVERIFY(QFile::exists(hardware.markerFile()));

        PulseAudioHardware next(m_data.path());
        QVERIFY(!sinkMuted());
        QVERIFY(!QFile::exists(next.markerFile()));
    }

    // A 3 s utterance through the first microphone (48 kHz mono): the recording holds it, sample
    // for sample, to the last whole buffer; the consumer got every buffer and a level for each.
    void aCaptureRecordsWhatTheMicrophoneHeard()
    {
        const HeadlessDesktop::Microphone& microphone = desktop().microphones().first();
        const QByteArray speech = TestAudio::speech(QStringLiteral("今天天气很好，我们一起去公园散步吧"),
                                                    microphone.sampleRate, microphone.channels, 3.0);
        // 3 s × 48000 frames = 144000. Checked here because the frame count expected of the writer
        // is worked out from it.
        QCOMPARE(TestAudio::frames(speech, 1), qsizetype(144000));
        MicrophoneFeed feed(microphone.fifoPath);
        QVERIFY(feed.isOpen());

        PulseAudioHardware hardware(m_data.path());
        PulseAudioInputEngine engine;
        // Binding comes before the format is read, since the format follows the bound source: the
        // second microphone gives 44100 Hz stereo instead.
        engine.bindInputDevice(microphone.sourceName, hardware);
        QCOMPARE(engine.boundSource(), std::optional<QString>(microphone.sourceName));
        const AudioFormat format = engine.inputFormat();
        QCOMPARE(format, AudioFormat::float32(48000, 1));

        const DictationRecordings recordings(ApplicationPaths(m_data.filePath(QStringLiteral("data"))));
        auto prepared = recordings.prepareRecording(format);
        auto [captured, capturedProducer] = CaptureTap::makeCapturedAudioStream();
        auto [events, eventProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        // Atomic, so that the callback may run on another thread than the check below.
        std::atomic<int> firstBuffers = 0;
        auto milestones = [&](CaptureMilestone milestone, MonotonicInstant) {
            // Adds 1 for the first-buffer milestone and 0 for others, so the final count of 1
            // shows it was reported exactly once.
            firstBuffers += milestone == CaptureMilestone::firstAudioBuffer;
        };
        // Installed before the engine starts, so the first buffer already reaches the file and
        // both streams.
        engine.installTap(CaptureTap::bufferFrames, format,
                          std::make_shared<CaptureTap>(std::make_shared<FirstEventLatch>(), milestones,
                                                       prepared.writer, capturedProducer, eventProducer));
        engine.start();
        QCOMPARE(recordStreams(), 1);
        feed.write(speech);
        feed.finishWriting();
        // Integer division rounds down to whole buffers; the rest of the speech does not fill one.
        // If a buffer held 1024 frames, 144000 / 1024 would give 140, and 140 × 1024 = 143360.
        const qint64 whole = 144000 / CaptureTap::bufferFrames * CaptureTap::bufferFrames;
        // Capture runs on its own while the test waits. Stopping before the writer has this count
        // would cut the recording short.
        QTRY_COMPARE_WITH_TIMEOUT(prepared.writer->framesWritten(), whole, 10000);
        engine.stop();
        // With the tap gone, no further buffer can arrive while `finishRecording` completes the
        // file.
        engine.removeTap();
        QCOMPARE(recordStreams(), 0);
        QCOMPARE(firstBuffers.load(), 1);

        const std::optional<QString> kept = recordings.finishRecording(std::move(prepared.writer), prepared.relativePath);
        QCOMPARE(kept, std::optional<QString>(prepared.relativePath));
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(*recordings.fileOf(*kept)).constData(), SFM_READ, &info);
        QVERIFY(file);
        const double seconds = double(info.frames) / info.samplerate;
        // Allows for the unfilled last buffer: 50 ms is 2400 frames at 48 kHz.
        QVERIFY2(std::abs(seconds - 3.0) < 0.050, qPrintable(QString::number(seconds)));
        std::vector<float> recorded(std::size_t(info.frames));
        QCOMPARE(sf_readf_float(file, recorded.data(), info.frames), info.frames);
        sf_close(file);
        // The feed is mono float, so one float is one frame and both sides share an index. That
        // also means a recording shifted by a single sample would fail.
        const auto* fed = reinterpret_cast<const float*>(speech.constData());
        double worst = 0;
        for (std::size_t i = 0; i < recorded.size(); ++i)
            worst = std::max(worst, double(std::abs(recorded[i] - fed[i])));
        QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));

        // Both loops below end when `next()` returns nothing, which takes a finished stream. The
        // items already queued are still delivered first.
        capturedProducer.finish();
        eventProducer.finish();
        int buffers = 0;
        // The lambda is a temporary that lives until the end of the full expression, and `waitFor`
        // blocks inside it, so the references it captures stay valid while the coroutine runs.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            // Counts full buffers only, so a short one would make the total miss the expected
            // number.
            while (auto audio = co_await captured.next())
                buffers += audio->buffer.frameLength() == CaptureTap::bufferFrames;
        }());
        QCOMPARE(buffers, int(whole / CaptureTap::bufferFrames));
        float loudest = 0;
        int levels = 0;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            while (auto event = co_await events.next()) {
                loudest = std::max(loudest, event->level());
                ++levels;
            }
        }());
        QCOMPARE(levels, buffers);
        // Matching counts alone would also hold for levels that are all zero; this shows they
        // follow the speech.
        QVERIFY(loudest > 0.5f);
    }

    // A record stream that dies while listening (here the server drops every client of its
    // socket) ends the capture's events with the reason, instead of leaving it listening to
    // nothing until the limit. (A source that goes away is no such case: the server moves its
    // streams to the default source.)
    void aStreamThatDiesEndsTheCaptureWithTheReason()
    {
        const HeadlessDesktop::Microphone& microphone = desktop().microphones().first();
        PulseAudioHardware hardware(m_data.path());
        PulseAudioInputEngine engine;
        engine.bindInputDevice(microphone.sourceName, hardware);
        const AudioFormat format = engine.inputFormat();
        auto [captured, capturedProducer] = CaptureTap::makeCapturedAudioStream();
        auto [events, eventProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        // No milestone callback and no file writer this time: the tap works with its two streams
        // alone.
        engine.installTap(CaptureTap::bufferFrames, format,
                          std::make_shared<CaptureTap>(std::make_shared<FirstEventLatch>(), nullptr, nullptr,
                                                       capturedProducer, eventProducer));
        engine.start();
        QCOMPARE(recordStreams(), 1);
        // A second socket to speak through while the first one is reloaded.
        const QString socket = desktop().pulseServer().mid(5);
        // `mid(5)` above strips the `unix:` prefix from the server address, leaving the plain path
        // that the module's `socket=` argument takes.
        const QString spare = socket + QStringLiteral(".spare");
        const QString spareModule = pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                                                 QStringLiteral("auth-anonymous=1"), QStringLiteral("socket=") + spare});
        QVERIFY(!spareModule.isEmpty());
        const QStringList viaSpare{QStringLiteral("PULSE_SERVER=unix:") + spare};
        QString modules;
        desktop().pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules);
        QString mainModule;
        // Each row is tab-separated and starts with the module's index. The spare path begins with
        // the main one, so searching for the main path matches both rows, and the second condition
        // rules the spare out.
        for (const QString& line : modules.split(u'\n')) {
            if (line.contains(QStringLiteral("socket=") + socket) && !line.contains(spare))
                mainModule = line.section(u'\t', 0, 0);
        }
        QVERIFY(!mainModule.isEmpty());
        // Unloading the module cuts off every client of the main socket, the engine among them.
        // The command must go through the spare socket, or it would remove its own connection.
        QCOMPARE(ChildProcess::run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), mainModule}, 10s, nullptr, viaSpare), 0);
        // Loaded again on the same path, so later `pactl` calls and later tests can connect as
        // before.
        QCOMPARE(ChildProcess::run(QStringLiteral("pactl"),
                                   {QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix"),
                                    QStringLiteral("auth-anonymous=1"), QStringLiteral("socket=") + socket},
                                   10s, nullptr, viaSpare),
                 0);
        desktop().pactl({QStringLiteral("unload-module"), spareModule});

        // Levels of what was heard before may come first; then the end, with the reason.
        std::exception_ptr ended;
        // Each pass must bring an event or an error; an empty value would be a normal end, which
        // is what must not happen here. If nothing comes for 5 s the cancellation is the error,
        // and the type check below then fails.
        for (int i = 0; i < 1000 && !ended; ++i) {
            CancellationToken token;
            QTimer::singleShot(5000, [token] { token.cancel(); });
            auto settled = settle(events.next(token));
            QVERIFY2(settled.error || settled.value->has_value(), "the events ended without a reason");
            ended = settled.error;
        }
        // Wraps the bare exception pointer so that `errorAs` can look for the type. It yields
        // nothing when the loop ended with a different error or with none.
        const auto error = Settled<bool>{std::nullopt, ended}.errorAs<SovriError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), SovriError::Kind::speechUnavailable);
        QVERIFY2(error->reason().startsWith(QStringLiteral("麦克风录音已中断（")), qPrintable(error->reason()));
        // The engine is still stopped and its tap removed after the stream has died, and this must
        // leave no record stream behind.
        engine.stop();
        engine.removeTap();
        QCOMPARE(recordStreams(), 0);
    }

    void aMicrophoneNobodyHasBindsTheDefaultInput()
    {
        PulseAudioHardware hardware(m_data.path());
        PulseAudioInputEngine engine;
        engine.bindInputDevice(QStringLiteral("no_such_source"), hardware);
        // An unknown name does not fail the binding. The empty `boundSource` marks the fallback,
        // and the format is that of the default microphone.
        QCOMPARE(engine.boundSource(), std::nullopt);
        QCOMPARE(engine.inputFormat(), AudioFormat::float32(48000, 1));
        // The same engine can be bound again, and the format changes with it.
        engine.bindInputDevice(desktop().microphones().at(1).sourceName, hardware);
        QCOMPARE(engine.inputFormat(), AudioFormat::float32(44100, 2));
    }

    void theWarmEngineServesTheSameMicrophoneOnly()
    {
        PulseAudioHardware hardware(m_data.path());
        AudioInputWarmUp warmUp(hardware);
        const QString first = desktop().microphones().at(0).sourceName;
        const QString second = desktop().microphones().at(1).sourceName;

        warmUp.prewarm(first, false);
        // Kept only to compare addresses: an equal pointer below shows that the engine was kept
        // and not rebuilt.
        const PulseAudioInputEngine* warm = warmUp.warmEngine();
        QVERIFY(warm);
        warmUp.prewarm(first, false);
        QCOMPARE(warmUp.warmEngine(), warm);
        warmUp.prewarm(second, true);  // a capture runs: no change
        QCOMPARE(warmUp.warmEngine(), warm);
        // A request that does not match returns nothing and also discards the warm engine, so the
        // next step has to prewarm again.
        QVERIFY(!warmUp.takeWarmEngine(second));
        QVERIFY(!warmUp.hasWarmEngine());

        warmUp.prewarm(first, false);
        // Taking moves ownership to the caller, leaving the warm-up empty.
        auto taken = warmUp.takeWarmEngine(first);
        QVERIFY(taken);
        QCOMPARE(taken->boundSource(), std::optional<QString>(first));
        // A capture's engine becomes warm again when it ends.
        warmUp.installWarmEngine(std::move(taken), first);
        // The default source is the first microphone at this point, yet the request for the
        // default is refused: the match is on what was asked for, not on the source it leads to.
        QVERIFY(!warmUp.takeWarmEngine(std::nullopt));

        // Made for the default input: only while the default source stays the same.
        warmUp.prewarm(std::nullopt, false);
        QVERIFY(warmUp.takeWarmEngine(std::nullopt));
        warmUp.prewarm(std::nullopt, false);
        setDefaultSource(second);
        QVERIFY(!warmUp.takeWarmEngine(std::nullopt));

        // An identifier nobody has: the engine takes the default input but is kept for it.
        warmUp.prewarm(QStringLiteral("no_such_source"), false);
        auto unknown = warmUp.takeWarmEngine(QStringLiteral("no_such_source"));
        QVERIFY(unknown);
        QCOMPARE(unknown->boundSource(), std::nullopt);
    }

    void aWarmEngineWhoseMicrophoneGoesAwayIsDropped()
    {
        PulseAudioHardware hardware(m_data.path());
        AudioInputWarmUp warmUp(hardware);
        ExtraMicrophone extra(QStringLiteral("sovri_mic_unplugged"), QStringLiteral("USB Microphone"));
        warmUp.prewarm(extra.name, false);
        QVERIFY(warmUp.hasWarmEngine());
        extra.unload();
        // The loss is noticed some time after the unload, so the check is repeated with the event
        // loop running.
        QTRY_VERIFY_WITH_TIMEOUT(!warmUp.hasWarmEngine(), 5000);
    }

    void aFailedBindingLeavesNoWarmEngine()
    {
        PulseAudioHardware hardware(m_data.path());
        // Captured by reference, so flipping it later makes the factory throw on its next call.
        bool fail = false;
        AudioInputWarmUp warmUp(hardware, [&](const std::optional<QString>& uid) {
            if (fail)
                throw SovriError::speechUnavailable(QStringLiteral("无法连接所选麦克风"));
            auto engine = std::make_unique<PulseAudioInputEngine>();
            engine->bindInputDevice(uid, hardware);
            return engine;
        });
        warmUp.prewarm(std::nullopt, false);
        QVERIFY(warmUp.hasWarmEngine());
        fail = true;
        // Asks for another microphone because a request matching the warm engine would keep it
        // without calling the factory. The failure does not reach the caller, and the earlier
        // engine is gone as well.
        warmUp.prewarm(desktop().microphones().at(1).sourceName, false);
        QVERIFY(!warmUp.hasWarmEngine());
    }

    void theLevelTesterMetersTheMicrophone()
    {
        const HeadlessDesktop::Microphone& microphone = desktop().microphones().first();
        MicrophoneFeed feed(microphone.fifoPath);
        MicrophoneLevelTester tester(std::make_shared<PulseAudioHardware>(m_data.path()));
        QCOMPARE(awaitTask(tester.availableInputDevices()).first().uid(), microphone.sourceName);
        MicrophoneLevelTestSession session = awaitTask(tester.start(microphone.sourceName));

        // RMS −20 dBFS: a peak of 0.1414.
        feed.write(TestAudio::sine(440, 0.1 * std::numbers::sqrt2, 48000, 1, 1.0));
        feed.finishWriting();
        const QList<float> tone = levelsUntilQuiet(session.levels);
        // The minimum count keeps the loop below from passing on an empty list. The tone is
        // steady, so each level has to lie within 0.01 of the same value.
        QVERIFY(tone.size() >= 4);
        for (float level : tone)
            QVERIFY2(std::abs(level - 0.6667f) < 0.01f, qPrintable(QString::number(level)));

        feed.write(TestAudio::silence(48000, 1, 0.5));
        feed.finishWriting();
        const QList<float> quiet = levelsUntilQuiet(session.levels);
        QVERIFY(!quiet.isEmpty());
        // Only the last level is compared, after the tone has passed. At zero this comparison
        // tolerates no difference.
        QCOMPARE(quiet.last(), 0.0f);

        // Stopping must end the stream without an error, and the server must show the microphone
        // closed.
        awaitTask(tester.stop(session.id));
        QVERIFY(endsNormally(session.levels));
        QCOMPARE(recordStreams(), 0);
    }

    void aLevelTestOfAMicrophoneThatIsNotThereFails_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::newRow("gone") << QStringLiteral("no_such_source");
        QTest::newRow("an output's monitor") << QStringLiteral("sovri_test_speakers.monitor");
    }
    void aLevelTestOfAMicrophoneThatIsNotThereFails()
    {
        QFETCH(QString, uid);
        MicrophoneLevelTester tester(std::make_shared<PulseAudioHardware>(m_data.path()));
        // `settle` keeps the failure instead of throwing it, so its kind, its text and the notice
        // made from it can all be checked on one attempt.
        auto settled = settle(tester.start(uid));
        const auto error = settled.errorAs<MicrophoneLevelTestError>();
        QVERIFY(error);
        QCOMPARE(error->kind(), MicrophoneLevelTestError::Kind::deviceUnavailable);
        QCOMPARE(error->errorDescription(), QStringLiteral("所选麦克风当前不可用"));
        // Shown in the user's words wherever a failure becomes a notice.
        QCOMPARE(userFacingErrorText(QStringLiteral("麦克风测试错误"), settled.error),
                 QStringLiteral("麦克风测试错误：所选麦克风当前不可用"));
        QCOMPARE(recordStreams(), 0);
    }

    // Two starts that overlap are served one after the other: the first test ends before the
    // second opens the microphone, so only one record stream is ever open.
    void overlappingStartsAreSerialised()
    {
        const QString microphone = desktop().microphones().first().sourceName;
        MicrophoneLevelTester tester(std::make_shared<PulseAudioHardware>(m_data.path()));
        // A QCoro task starts running when it is called, so both starts are under way before the
        // first is awaited.
        QCoro::Task<MicrophoneLevelTestSession> firstStart = tester.start(microphone);
        QCoro::Task<MicrophoneLevelTestSession> secondStart = tester.start(microphone);
        MicrophoneLevelTestSession first = awaitTask(std::move(firstStart));
        MicrophoneLevelTestSession second = awaitTask(std::move(secondStart));
        QVERIFY(first.id != second.id);
        // The first test was ended by the second start, with a normal end and not an error.
        QVERIFY(endsNormally(first.levels));
        QCOMPARE(recordStreams(), 1);
        // Stopping a test that has already ended must not close the stream that now belongs to the
        // second.
        awaitTask(tester.stop(first.id));
        QCOMPARE(recordStreams(), 1);
        awaitTask(tester.stop(second.id));
        QCOMPARE(recordStreams(), 0);
    }

    void aTestWhoseLevelsNobodyReadsClosesTheMicrophone()
    {
        const HeadlessDesktop::Microphone& microphone = desktop().microphones().first();
        MicrophoneFeed feed(microphone.fifoPath);
        MicrophoneLevelTester tester(std::make_shared<PulseAudioHardware>(m_data.path()));
        {
            // The inner scope destroys the session, and with it the reader of the levels, without
            // calling `stop`. The audio fed afterwards gives the tester something to meter, and it
            // has to close the stream itself.
            MicrophoneLevelTestSession session = awaitTask(tester.start(std::nullopt));
            QCOMPARE(recordStreams(), 1);
        }
        feed.write(TestAudio::sine(440, 0.5, 48000, 1, 0.5));
        QTRY_COMPARE_WITH_TIMEOUT(recordStreams(), 0, 5000);
    }

    void aRecordingPlaysToItsEndAndThePlayerResets()
    {
        const QUrl recording = writeRecording(QStringLiteral("a.caf"), 0.4);
        RecordingPlayer player;
        // Both spies are attached before the first toggle, so no change can be missed.
        QSignalSpy playing(&player, &RecordingPlayer::playingURLChanged);
        QElapsedTimer clock;
        clock.start();
        QSignalSpy ended(&player, &RecordingPlayer::playedToEnd);
        player.toggle(recording);
        if (!startsPlaying(player, recording))
            QSKIP("no audio output for playback");
        QCOMPARE(player.duration(), 0.4);
        // The position is what the output has played, which the null sink takes in bursts.
        QTRY_VERIFY_WITH_TIMEOUT(player.progress() > 0.2, 4000);
        QTRY_VERIFY_WITH_TIMEOUT(player.playingURL().isEmpty(), 4000);
        // The clock started before playback, so 0.4 s of audio cannot end much earlier than 400
        // ms; 50 ms are left as slack.
        QVERIFY(clock.elapsed() >= 350);
        QCOMPARE(player.progress(), 0.0);
        QCOMPARE(player.duration(), 0.0);
        // One change when playback starts and one when it ends.
        QCOMPARE(playing.count(), 2);
        // It ends once the output has played the last frame, not once the last bytes went to it.
        QCOMPARE(ended.count(), 1);
        // Both arguments must be the full length in frames: 0.4 × 48000 = 19200.
        QCOMPARE(ended.first().at(0).toLongLong(), qint64(0.4 * 48000));
        QCOMPARE(ended.first().at(1).toLongLong(), qint64(0.4 * 48000));
    }

    void pausingKeepsThePositionAndAnotherRecordingStopsTheFirst()
    {
        const QUrl longer = writeRecording(QStringLiteral("long.caf"), 2.0);
        const QUrl shorter = writeRecording(QStringLiteral("short.caf"), 0.5);
        RecordingPlayer player;
        player.toggle(longer);
        if (!startsPlaying(player, longer))
            QSKIP("no audio output for playback");
        // The null sink takes audio in bursts: pause once the output has played some of it.
        QTRY_VERIFY_WITH_TIMEOUT(player.progress() > 0.05, 4000);
        // Toggling the recording that is playing pauses it: the playing URL empties, while the
        // position and duration are kept.
        player.toggle(longer);
        QVERIFY(player.playingURL().isEmpty());
        const double paused = player.progress();
        QVERIFY(paused > 0.05 && paused < 0.5);
        QCOMPARE(player.duration(), 2.0);
        // Time passes so that a position still moving would show in the next comparison.
        QTest::qWait(200);
        QCOMPARE(player.progress(), paused);
        player.toggle(longer);
        // Checked without waiting, unlike a first play: resuming takes effect at once.
        QCOMPARE(player.playingURL(), longer);
        QTRY_VERIFY(player.progress() > paused);

        player.toggle(shorter);
        QVERIFY(startsPlaying(player, shorter));
        QCOMPARE(player.duration(), 0.5);
        // The first recording's position must not carry over to the second.
        QVERIFY(player.progress() < 0.2);

        // A file that is not there: the playing one stops, nothing else plays.
        player.toggle(QUrl::fromLocalFile(m_data.filePath(QStringLiteral("missing.caf"))));
        QVERIFY(player.playingURL().isEmpty());
        QCOMPARE(player.progress(), 0.0);
        QCOMPARE(player.duration(), 0.0);

        // Stopped while paused: the next toggle starts from the beginning.
        player.toggle(longer);
        QVERIFY(startsPlaying(player, longer));
        QTest::qWait(200);
        player.toggle(longer);
        // Unlike a pause, a stop forgets the position, so the same toggle now starts over instead
        // of resuming.
        player.stop();
        QCOMPARE(player.progress(), 0.0);
        player.toggle(longer);
        QVERIFY(startsPlaying(player, longer));
        QVERIFY(player.progress() < 0.05);
        player.stop();

        // A second press while the file is still read takes the play back.
        player.toggle(longer);
        player.toggle(longer);
        // Leaves time for the file read to finish, so a play that starts late after all would be
        // caught.
        QTest::qWait(200);
        QVERIFY(player.playingURL().isEmpty());

        // Zero length: ends idle.
        player.toggle(writeRecording(QStringLiteral("empty.caf"), 0));
        QTRY_VERIFY(player.playingURL().isEmpty());
        QCOMPARE(player.progress(), 0.0);
    }

    void cleanup()
    {
        // Without a desktop, `desktop()` would dereference null, and a failed one has no state
        // worth resetting.
        if (!HeadlessDesktop::current() || !desktop().failure().isEmpty())
            return;
        setSinkMuted(false);
        setDefaultSource(desktop().microphones().first().sourceName);
    }

private:
    // The file is read off this thread: whether it then plays.
    static bool startsPlaying(RecordingPlayer& player, const QUrl& url)
    {
        // Runs the event loop while it waits, so the result of the file read can be delivered.
        // Returns false after 2 s, which the first play in a test treats as having no audio
        // output.
        return QTest::qWaitFor([&] { return player.playingURL() == url; }, 2000);
    }

    // Creates a mono 48 kHz file with a quiet 440 Hz tone of the given length and returns its URL.
    // The writer is local, so it is destroyed before the caller uses the file.
    QUrl writeRecording(const QString& name, double seconds)
    {
        const QString path = m_data.filePath(name);
        QFile::remove(path);
        AudioFileWriter writer(path, AudioFormat::float32(48000, 1));
        const auto frames = qsizetype(seconds * 48000);
        // Zero seconds skips the writing, leaving a recording without frames for the empty-file
        // case.
        if (frames > 0) {
            AudioPCMBuffer audio(AudioFormat::float32(48000, 1), frames);
            // The constructor takes the capacity; the number of frames in use is set separately.
            audio.setFrameLength(frames);
            for (qsizetype i = 0; i < frames; ++i)
                audio.floatData()[i] = float(0.1 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
            writer.write(audio);
        }
        return QUrl::fromLocalFile(path);
    }

    // Shared by all the tests in the object, so a marker file left by one would be acted on by the
    // next `PulseAudioHardware` built on this path.
    QTemporaryDir m_data;
};

// Asks for a desktop with PulseAudio and leaves the other options at their defaults. The moc
// output is included below because the `Q_OBJECT` class is defined in this source file and not in
// a header.
SOVRI_DESKTOP_TEST_MAIN(PulseAudioTest, HeadlessDesktop::Options{.pulseAudio = true})
#include "tst_pulseaudio.moc"
