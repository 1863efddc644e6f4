// Prints what the audio path costs against a private PulseAudio: connecting and listing, muting and
// restoring the output, a cold engine (connect and bind) against a warm one, opening the record
// stream, the first block after audio arrives, and the per-buffer work of the capture callback, the
// tap and the conversion.
#include "HeadlessDesktop.h"
#include "TestAudio.h"

#include "linux/audio/AudioBlockRing.h"
#include "linux/audio/AudioBufferConverter.h"
#include "linux/audio/CaptureTap.h"
#include "linux/pulseaudio/AudioInputWarmUp.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/pulseaudio/PulseAudioInputEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace sovri;

namespace {

// Median and worst of `runs` timings, in microseconds.
void report(const char* what, int runs, const std::function<void()>& body)
{
    // Each run is timed by itself and no warm-up run is left out, so a slow first run can show in
    // the worst figure.
    std::vector<double> micros;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        body();
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    // Of 20 sorted timings this prints the 11th, at index 10, as the median. There must be at
    // least 1 run, since an empty list has no element to read.
    std::printf("%-48s median %10.1f us   worst %10.1f us   (%d runs)\n", what, micros[micros.size() / 2],
                micros.back(), runs);
}

// Counts blocks; remembers when the first came.
class CountingTap : public AudioInputTap {
public:
    void receive(const AudioPCMBuffer&) override
    {
        // The count before the increment is compared, so only the first block starts the clock.
        if (blocks++ == 0)
            first.start();
    }
    void overrun() override {}
    void streamFailed(int) override {}
    std::atomic<int> blocks = 0;
    QElapsedTimer first;
};

}  // namespace

// Later measurements lean on earlier objects, so the order matters: the desktop provides the sound
// server and the microphone, the long-lived hardware object serves the engines, and the engine
// bound to that microphone supplies the format that sizes the ring, the chunk and the block.
int main(int argc, char* argv[])
{
    HeadlessDesktop desktop(HeadlessDesktop::Options{.pulseAudio = true});
    if (!desktop.start()) {
        std::printf("no sound server: %s\n", qPrintable(desktop.failure()));
        return 1;
    }
    QCoreApplication application(argc, argv);
    QTemporaryDir data;
    const HeadlessDesktop::Microphone& microphone = desktop.microphones().first();

    // Built and destroyed within the timed body, so the figure includes the tear-down.
    report("PulseAudioHardware (connect, check marker)", 20, [&] { PulseAudioHardware hardware(data.path()); });
    PulseAudioHardware hardware(data.path());
    report("inputDevices()", 100, [&] { hardware.inputDevices(); });
    report("muteDefaultOutput() + restoreOutputMute()", 50, [&] {
        if (const auto snapshot = hardware.muteDefaultOutput())
            hardware.restoreOutputMute(*snapshot);
    });
    report("cold engine: connect and bind", 20, [&] {
        PulseAudioInputEngine engine;
        engine.bindInputDevice(microphone.sourceName, hardware);
    });
    AudioInputWarmUp warmUp(hardware);
    report("warm engine: takeWarmEngine() and put back", 100, [&] {
        // A run that finds no warm engine also pays for prewarm(). One such run among 100 can move
        // the worst figure but hardly the median.
        if (!warmUp.hasWarmEngine())
            warmUp.prewarm(microphone.sourceName, false);
        auto engine = warmUp.takeWarmEngine(microphone.sourceName);
        warmUp.installWarmEngine(std::move(engine), microphone.sourceName);
    });

    PulseAudioInputEngine engine;
    engine.bindInputDevice(microphone.sourceName, hardware);
    const AudioFormat format = engine.inputFormat();
    report("start() and stop() of the record stream", 20, [&] {
        // A fresh tap is allocated and installed in every run, so that work is part of the figure.
        engine.installTap(CaptureTap::bufferFrames, format, std::make_shared<CountingTap>());
        engine.start();
        engine.stop();
    });
    {
        MicrophoneFeed feed(microphone.fifoPath);
        auto tap = std::make_shared<CountingTap>();
        engine.installTap(CaptureTap::bufferFrames, format, tap);
        engine.start();
        QElapsedTimer fed;
        fed.start();
        feed.write(TestAudio::silence(microphone.sampleRate, microphone.channels, 0.2));
        while (tap->blocks == 0 && fed.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Both clocks are read at nearly the same moment, so their difference is the time between
        // their starts: 30 ms since the write began and 10 ms since the first block give 20 ms.
        // The polling interval drops out.
        std::printf("%-48s %10.1f ms\n", "first block after audio is written to the FIFO",
                    double(fed.nsecsElapsed() - tap->first.nsecsElapsed()) / 1e6);
        engine.removeTap();
    }

    AudioBlockRing ring(format, CaptureTap::bufferFrames, 4);
    // One sample per frame and channel, so two channels need twice bufferFrames values.
    std::vector<float> chunk(std::size_t(CaptureTap::bufferFrames) * std::size_t(format.channelCount), 0.25f);
    report("capture callback: ring write of one buffer", 2000, [&] {
        // Written and released in the same run, so buffers do not pile up over the 2000 runs.
        ring.write(chunk.data(), CaptureTap::bufferFrames);
        ring.clearWakeUps();
        ring.release();
    });
    // Nothing reads captured or events here, so the tap's figure is the producer's side alone.
    auto [captured, capturedProducer] = CaptureTap::makeCapturedAudioStream();
    auto [events, eventProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
    CaptureTap tap(std::make_shared<FirstEventLatch>(), {}, nullptr, capturedProducer, eventProducer);
    AudioPCMBuffer block(format, CaptureTap::bufferFrames);
    block.setFrameLength(CaptureTap::bufferFrames);
    report("tap: copy, hand over and level of one buffer", 500, [&] { tap.receive(block); });
    // Made once outside the timing and reused, so the figure leaves out its set-up.
    auto converter = AudioBufferConverter::make(format, AudioFormat::speechAnalyzer());
    report("conversion of one buffer to 16 kHz mono", 500, [&] { converter->convert(block); });
    return 0;
}
