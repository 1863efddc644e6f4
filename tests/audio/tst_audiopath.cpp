/*
 * Checks the way of captured audio from sample buffers to the consumer and to the recording file.
 * Buffers are measured for their level, converted to the analyzer's format, cut into whole blocks
 * by a ring, passed on by the capture tap and written to disk. Small generators build buffers with
 * known content, so that the expected level, frame count or sample can be worked out by hand. The
 * failure cases share one pattern: what came before the failure still reaches the consumer, except
 * for a recording, whose file is deleted.
 */
#include "core/model/SovriError.h"
#include "linux/audio/AudioBlockRing.h"
#include "linux/audio/AudioBufferConverter.h"
#include "linux/audio/AudioLevel.h"
#include "linux/audio/CaptureTap.h"
#include "linux/recordings/AudioFileWriter.h"
#include "linux/recordings/DictationRecordings.h"
#include "tests/support/FileSizeLimit.h"

#include <pulse/error.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <sys/stat.h>

using namespace sovri;

namespace {

// A buffer whose first channel is `first(frame)` and every other channel `others(frame)`.
template<typename First, typename Others>
AudioPCMBuffer buffer(const AudioFormat& format, qsizetype frames, First first, Others others)
{
    AudioPCMBuffer result(format, frames);
    // A new buffer has only a capacity; the frame length has to be set before its samples count as
    // audio.
    result.setFrameLength(frames);
    float* samples = result.floatData();
    for (qsizetype frame = 0; frame < frames; ++frame) {
        // Samples are interleaved: channel c of frame f lies at f * channels + c, so in stereo the
        // second channel of frame 3 is sample 7.
        samples[frame * format.channelCount] = float(first(frame));
        for (int channel = 1; channel < format.channelCount; ++channel)
            samples[frame * format.channelCount + channel] = float(others(frame));
    }
    return result;
}

// startFrame carries the phase on from one buffer to the next. Without it a tone cut into buffers
// would jump at each boundary and the converter would see clicks.
AudioPCMBuffer sine(const AudioFormat& format, qsizetype frames, double peak, double frequency = 440,
                    qsizetype startFrame = 0)
{
    auto wave = [&](qsizetype frame) {
        return peak * std::sin(2 * std::numbers::pi * frequency * double(startFrame + frame) / format.sampleRate);
    };
    return buffer(format, frames, wave, wave);
}

// Measures the first channel alone. The buffer needs at least one frame, since an empty one gives
// 0 / 0, which is not a number.
double rms(const AudioPCMBuffer& audio)
{
    double sum = 0;
    for (qsizetype frame = 0; frame < audio.frameLength(); ++frame) {
        const double sample = audio.floatData()[frame * audio.format().channelCount];
        sum += sample * sample;
    }
    return std::sqrt(sum / double(audio.frameLength()));
}

// Leaves `error` untouched when the stream ends normally, so an empty string afterwards means a
// clean end. The values are moved out, which spares copying whole buffers.
template<typename T> QCoro::Task<> drain(EventStream<T>& stream, QList<T>& values, QString& error)
{
    try {
        while (std::optional<T> value = co_await stream.next())
            values.append(std::move(*value));
    } catch (const SovriError& failure) {
        error = failure.reason();
    }
}

}  // namespace

class AudioPathTest : public QObject {
    Q_OBJECT

private slots:
    void levelOfABuffer_data()
    {
        // The expected levels follow a linear scale over 60 dB, (dB + 60) / 60, clamped to 0 and
        // 1. An rms of 0.1 is -20 dB, so 40 / 60 = 0.6667; -30 dB gives 0.5 and -60 dB gives 0.
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<bool>("square");
        QTest::addColumn<float>("level");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("digital silence") << 0.0 << 0.0 << true << 0.0f;
        QTest::newRow("full-scale square, rms 1") << 1.0 << 1.0 << true << 1.0f;
        QTest::newRow("rms above full scale") << 2.0 << 2.0 << true << 1.0f;
        QTest::newRow("-20 dBFS square") << 0.1 << 0.1 << true << 0.6667f;
        // A sine's rms is its peak divided by the square root of 2, so this row has the same rms
        // of 0.1 as the square above and must reach the same level.
        QTest::newRow("-20 dBFS sine, peak 0.1414") << 0.1 * std::numbers::sqrt2 << 0.0 << false << 0.6667f;
        QTest::newRow("-30 dBFS") << std::pow(10.0, -1.5) << 0.0 << true << 0.5f;
        QTest::newRow("rms 0.001, -60 dBFS") << 0.001 << 0.0 << true << 0.0f;
        QTest::newRow("not a number") << nan << 0.0 << true << 0.0f;
        QTest::newRow("a loud second channel is ignored") << 0.0 << 1.0 << true << 0.0f;
    }
    void levelOfABuffer()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(bool, square);
        QFETCH(float, level);
        const AudioFormat stereo = AudioFormat::float32(48000, 2);
        auto firstChannel = [&](qsizetype frame) {
            // The square flips its sign at each frame, which makes its rms equal to its peak. The
            // sine has 48 frames per period, so 4800 frames hold 100 whole periods and no partial
            // one skews the rms.
            return square ? (frame % 2 ? -first : first)
                          : first * std::sin(2 * std::numbers::pi * 1000 * double(frame) / 48000);
        };
        const AudioPCMBuffer audio = buffer(stereo, 4800, firstChannel, [&](qsizetype) { return second; });
        // The comparison is false for a level that is not a number, so such a result fails the
        // check instead of slipping through.
        QVERIFY2(std::abs(normalizedAudioLevel(audio) - level) < 0.0005,
                 qPrintable(QString::number(normalizedAudioLevel(audio))));
    }

    void buffersWithoutFloatSamplesOrFramesHaveNoLevel()
    {
        AudioPCMBuffer integers({48000, 1, AudioSampleFormat::int16, true}, 1024);
        integers.setFrameLength(1024);
        // The integer samples are loud on purpose: a level of 0 then comes from the sample format
        // and not from silence.
        std::fill_n(integers.int16Data(), 1024, qint16(20000));
        QCOMPARE(normalizedAudioLevel(integers), 0.0f);
        // This buffer has room for 1024 frames but its frame length was not set, so there is
        // nothing to measure.
        QCOMPARE(normalizedAudioLevel(AudioPCMBuffer(AudioFormat::float32(48000, 1), 1024)), 0.0f);
    }

    // What a tap hands on without copying: the samples of the frame length, not the capacity.
    void theFloatSamplesAreTakenUpToTheFrameLength()
    {
        AudioPCMBuffer audio = sine(AudioFormat::float32(16000, 2), 100, 0.5);
        // Copied before the samples are taken, because taking them empties the buffer. 60 frames
        // of two channels are 120 samples, out of the 200 that were filled.
        const std::vector<float> expected(audio.floatData(), audio.floatData() + 2 * 60);
        audio.setFrameLength(60);
        QVERIFY(audio.takeFloatSamples() == expected);
        // The buffer gives up its storage and is invalid from here on; a second take yields an
        // empty vector rather than the same samples.
        QVERIFY(!audio.isValid());
        QVERIFY(audio.takeFloatSamples().empty());
        AudioPCMBuffer integers({48000, 1, AudioSampleFormat::int16, true}, 16);
        integers.setFrameLength(16);
        QVERIFY(integers.takeFloatSamples().empty());
    }

    void formatsMatchInAllFourRespects_data()
    {
        QTest::addColumn<AudioFormat>("other");
        QTest::addColumn<bool>("match");
        const AudioFormat analyzer = AudioFormat::speechAnalyzer();
        QTest::newRow("equal") << analyzer << true;
        // Half a hertz is enough for a mismatch, so the rates are not rounded before they are
        // compared.
        QTest::newRow("rate") << AudioFormat::float32(16000.5, 1) << false;
        QTest::newRow("channels") << AudioFormat::float32(16000, 2) << false;
        QTest::newRow("sample format") << AudioFormat{16000, 1, AudioSampleFormat::int16, true} << false;
        // Differs only in the last member; even with a single channel the layout counts.
        QTest::newRow("layout") << AudioFormat{16000, 1, AudioSampleFormat::float32, false} << false;
    }
    void formatsMatchInAllFourRespects()
    {
        QFETCH(AudioFormat, other);
        QFETCH(bool, match);
        QCOMPARE(formatsMatch(AudioFormat::speechAnalyzer(), other), match);
    }

    void theConverterResamplesAndMixesDownToTheAnalyzerFormat_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("48 kHz mono") << 48000.0 << 1;
        QTest::newRow("44.1 kHz stereo") << 44100.0 << 2;
        QTest::newRow("8 kHz mono, upsampled") << 8000.0 << 1;
    }
    void theConverterResamplesAndMixesDownToTheAnalyzerFormat()
    {
        QFETCH(double, rate);
        QFETCH(int, channels);
        const AudioFormat input = AudioFormat::float32(rate, channels);
        auto converter = AudioBufferConverter::make(input, AudioFormat::speechAnalyzer());
        QVERIFY(converter);
        qsizetype frames = 0;
        double energy = 0;
        const qsizetype seconds = 2;
        // Audio is fed in whole buffers as a capture would, so the last one may reach past the two
        // seconds. With 2048 frames per buffer, 96000 frames need 47 buffers, which are 96256
        // frames.
        for (qsizetype start = 0; start < qsizetype(rate) * seconds; start += CaptureTap::bufferFrames) {
            const auto converted = converter->convert(sine(input, CaptureTap::bufferFrames, 0.5, 440, start));
            QVERIFY(converted);
            QCOMPARE(converted->format(), AudioFormat::speechAnalyzer());
            // A resampler holds some input back, so one output may be shorter than its share; only
            // the sum over all pieces is checked.
            frames += converted->frameLength();
            // Each mean square is weighted by its frame count, because the outputs need not have
            // equal lengths.
            energy += std::pow(rms(*converted), 2) * double(converted->frameLength());
        }
        // Fetches what the filter still holds back. Without these frames the total would fall
        // short of the fed audio.
        const auto tail = converter->flush(32);
        QVERIFY(tail);
        for (const AudioPCMBuffer& piece : *tail)
            frames += piece.frameLength();
        // Every input frame comes out at the new rate, the tail included; the tone keeps its power.
        const qsizetype fed = (qsizetype(rate) * seconds + CaptureTap::bufferFrames - 1) / CaptureTap::bufferFrames
            * CaptureTap::bufferFrames;
        // For 96256 frames at 48 kHz about 32085 are expected at 16 kHz, and rounding may shift
        // that by at most two.
        QVERIFY2(std::abs(double(frames) - double(fed) * 16000 / rate) <= 2, qPrintable(QString::number(frames)));
        // A sine of peak 0.5 has an rms of about 0.3536. The tail is in the frame count but not in
        // the energy, a small difference that the tolerance covers.
        QVERIFY(std::abs(std::sqrt(energy / double(frames)) - 0.5 / std::numbers::sqrt2) < 0.01);
        // The filter is empty now.
        QCOMPARE(converter->flush(32)->size(), 0);
    }

    void theConverterRefusesWhatItCannotConvert()
    {
        const AudioFormat analyzer = AudioFormat::speechAnalyzer();
        QVERIFY(!AudioBufferConverter::make({48000, 1, AudioSampleFormat::int16, true}, analyzer));
        // Mixing down to one channel works, but three channels into two is a mapping the converter
        // does not offer.
        QVERIFY(!AudioBufferConverter::make(AudioFormat::float32(48000, 3), AudioFormat::float32(16000, 2)));
        QVERIFY(!AudioBufferConverter::make(AudioFormat::float32(0, 1), analyzer));
        // A step from 4.8 MHz to 16 kHz is a ratio of 300 to 1, which is refused when the
        // converter is made and not at the first buffer.
        QVERIFY(!AudioBufferConverter::make(AudioFormat::float32(16000 * 300.0, 1), analyzer));
        auto converter = AudioBufferConverter::make(AudioFormat::float32(48000, 1), analyzer);
        // A refusal is an empty optional, while a converter with nothing left returns an empty
        // list. Callers have to tell the two apart.
        QVERIFY(!converter->flush(0));
        QCOMPARE(converter->flush(32)->size(), 0);
        // Audio of another format than the converter's is no input.
        QVERIFY(!converter->convert(sine(AudioFormat::float32(44100, 1), 2048, 0.5)));
    }

    void theRingRecutsAudioIntoWholeBlocksInOrder()
    {
        const AudioFormat stereo = AudioFormat::float32(48000, 2);
        // Four blocks of 256 frames. Lengths given to the ring are in frames, while the vector
        // below counts samples, two for each frame.
        AudioBlockRing ring(stereo, 256, 4);
        std::vector<float> samples(700 * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(i);
        // Pieces of odd sizes, as the server hands them over; a hole is silence.
        QVERIFY(ring.write(samples.data(), 100));
        // 100 frames do not fill a block of 256, so there is nothing to hand out yet.
        QVERIFY(!ring.front());
        QVERIFY(ring.write(samples.data() + 200, 600));
        // A null pointer stands for 100 silent frames. The ring has now taken 100 + 600 + 100 =
        // 800 frames, which make three whole blocks of 768 frames and 32 left over.
        QVERIFY(ring.write(nullptr, 100));
        float expected = 0;
        for (int block = 0; block < 3; ++block) {
            const AudioPCMBuffer* front = ring.front();
            QVERIFY(front);
            QCOMPARE(front->frameLength(), qsizetype(256));
            for (qsizetype i = 0; i < 256 * 2; ++i, ++expected) {
                // The ramp has 1400 samples and the counter runs on across the blocks. The third
                // block covers samples 1024 to 1535, so it changes to silence in its middle.
                const float want = expected < 1400 ? expected : 0.0f;
                if (front->floatData()[i] != want)
                    QFAIL(qPrintable(QStringLiteral("block %1 sample %2").arg(block).arg(i)));
            }
            // front() keeps showing the same block until it is released, so the loop would not
            // advance without this call.
            ring.release();
        }
        // The 32 leftover frames stay inside the ring, as a partial block is not handed out.
        QVERIFY(!ring.front());
        QVERIFY(!ring.takeOverrun());
    }

    void aFullRingDropsAndRemembersTheOverrun()
    {
        AudioBlockRing ring(AudioFormat::float32(16000, 1), 128, 2);
        QVERIFY(ring.write(nullptr, 256));
        // Two blocks of 128 frames are filled exactly by the 256 above, so even a single frame
        // more is refused.
        QVERIFY(!ring.write(nullptr, 1));
        QVERIFY(ring.takeOverrun());
        // Reading the overrun clears it, so one overrun is reported once.
        QVERIFY(!ring.takeOverrun());
        // Releasing one block makes room for 128 frames. That a whole block fits again also shows
        // that nothing of the refused write was stored.
        ring.release();
        QVERIFY(ring.write(nullptr, 128));
    }

    // The consumer takes nothing while the buffers arrive. Within the take's limit every buffer
    // waits for it, in order (2000 are 85 s at 48 kHz); the first buffer past the limit ends the
    // capture with the backlog text, and those before it still reach the consumer.
    void aConsumerThatFallsBehindGetsTheWholeTake_data()
    {
        QTest::addColumn<int>("keptSeconds");
        QTest::addColumn<int>("arriving");
        QTest::addColumn<int>("reaching");
        QTest::addColumn<QString>("error");
        QTest::newRow("a take within the capture's limit")
            << int(captureAudioKept.count()) << 2000 << 2000 << QString();
        // One second at 48 kHz is 48000 frames. With 2048 per buffer 23 buffers fit and the 24th
        // goes over, so 23 of the 30 reach the consumer.
        QTest::newRow("a take past its limit") << 1 << 30 << 23 << QStringLiteral("语音处理速度不足，请缩短本次录音后重试");
    }
    void aConsumerThatFallsBehindGetsTheWholeTake()
    {
        QFETCH(int, keptSeconds);
        QFETCH(int, arriving);
        QFETCH(int, reaching);
        QFETCH(QString, error);
        // The tap keeps more audio than a capture may last, so a take within the time limit cannot
        // run into the backlog error.
        QVERIFY(captureAudioKept > captureTimeLimit);
        auto [captured, capturedProducer] = CaptureTap::makeCapturedAudioStream();
        auto [events, eventProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        int firstBuffers = 0;
        auto milestones = [&](CaptureMilestone milestone, MonotonicInstant) {
            // Adds 1 for the first-buffer milestone and 0 for others, so the check below notices a
            // repeated report.
            firstBuffers += milestone == CaptureMilestone::firstAudioBuffer;
        };
        {
            CaptureTap tap(std::make_shared<FirstEventLatch>(), milestones, nullptr, capturedProducer, eventProducer,
                           std::chrono::seconds(keptSeconds));
            const AudioFormat mono = AudioFormat::float32(48000, 1);
            // Each buffer is filled with its own number divided by 10000, so its first sample
            // later tells which buffer it was.
            for (int i = 0; i < arriving; ++i)
                tap.receive(buffer(mono, CaptureTap::bufferFrames, [i](qsizetype) { return i / 10000.0; },
                                   [](qsizetype) { return 0.0; }));
            // The test's own producers outlive this scope, so without finishing them the drains
            // below would wait forever. In the row past the limit the event stream has ended
            // already, and a finish after an error does not replace it.
            capturedProducer.finish();
            eventProducer.finish();
        }
        QCOMPARE(firstBuffers, 1);

        QList<CapturedAudio> audio;
        QString capturedError;
        QCoro::waitFor(drain(captured, audio, capturedError));
        // The audio stream ends cleanly in both rows; the backlog is reported on the event stream
        // alone.
        QCOMPARE(capturedError, QString());
        QCOMPARE(int(audio.size()), reaching);
        for (int i = 0; i < reaching; ++i)
            QCOMPARE(audio[i].buffer.floatData()[0], float(i / 10000.0));

        QList<SpeechEvent> levels;
        QString eventError;
        QCoro::waitFor(drain(events, levels, eventError));
        // Each buffer that was kept has one level event, and the refused ones have none.
        QCOMPARE(int(levels.size()), reaching);
        QCOMPARE(eventError, error);
    }

    // A buffer that cannot be copied, or a record stream that the engine reports dead: the capture
    // ends with the reason, and what came before still reaches the consumer.
    void aCaptureThatCannotGoOnEndsWithTheReason_data()
    {
        QTest::addColumn<bool>("streamDied");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a buffer that cannot be copied") << false << QStringLiteral("无法复制麦克风音频");
        QTest::newRow("the record stream died")
            << true << QStringLiteral("麦克风录音已中断（%1）").arg(QString::fromUtf8(pa_strerror(PA_ERR_KILLED)));
    }
    void aCaptureThatCannotGoOnEndsWithTheReason()
    {
        QFETCH(bool, streamDied);
        QFETCH(QString, reason);
        auto [captured, capturedProducer] = CaptureTap::makeCapturedAudioStream();
        auto [events, eventProducer] = EventStream<SpeechEvent>::make(EventStreamBuffering::unbounded());
        CaptureTap tap(std::make_shared<FirstEventLatch>(), {}, nullptr, capturedProducer, eventProducer);
        // 2400 frames are 0.05 s, in which 440 Hz makes 22 whole periods. The rms is therefore 0.1
        // and the level 0.6667.
        tap.receive(sine(AudioFormat::float32(48000, 1), 2400, 0.1 * std::numbers::sqrt2));
        if (streamDied)
            tap.streamFailed(PA_ERR_KILLED);
        else
            tap.receive(AudioPCMBuffer(AudioFormat::float32(48000, 1), 0));
        // Neither producer is finished in this test, so the drains return only because the tap
        // ended both streams itself.
        QList<CapturedAudio> audio;
        QList<SpeechEvent> levels;
        QString error;
        QCoro::waitFor(drain(captured, audio, error));
        QCOMPARE(audio.size(), 1);
        QCoro::waitFor(drain(events, levels, error));
        // The failure adds no level of its own: the single event belongs to the good buffer before
        // it.
        QCOMPARE(levels.size(), 1);
        QVERIFY(std::abs(levels.first().level() - 0.6667f) < 0.001f);
        QCOMPARE(error, reason);
    }

    // A recording that cannot be made says so in the user's words, not libsndfile's.
    void aRecordingThatCannotBeMadeSaysSo()
    {
        QTemporaryDir root;
        std::exception_ptr failure;
        try {
            AudioFileWriter writer(root.filePath(QStringLiteral("a.caf")), AudioFormat{});
        } catch (...) {
            // The exception is kept as a pointer because userFacingErrorText takes it in that
            // form, whatever its type.
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QCOMPARE(userFacingErrorText(QStringLiteral("语音输入失败"), failure), QStringLiteral("语音输入失败：无法写入录音文件"));
    }

    void aRecordingIsAnOwnerOnlyFloatCafNamedByALowerCaseUuid()
    {
        QTemporaryDir root;
        const DictationRecordings recordings(ApplicationPaths(root.filePath(QStringLiteral("data"))));
        const AudioFormat stereo = AudioFormat::float32(44100, 2);
        auto first = recordings.prepareRecording(stereo);
        const auto second = recordings.prepareRecording(stereo);
        QVERIFY(first.relativePath != second.relativePath);
        // 36 characters of a UUID and 4 of the extension.
        QCOMPARE(first.relativePath.size(), 40);
        QVERIFY(DictationRecordings::isRecordingName(first.relativePath));
        // fileOf returns an optional that can be dereferenced here because the name was checked
        // just before.
        const QString path = *recordings.fileOf(first.relativePath);
        QCOMPARE(QFileInfo(path).absolutePath(), root.filePath(QStringLiteral("data/Audio")));
        struct stat status;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));

        const AudioPCMBuffer audio = sine(stereo, 4410, 0.25);
        first.writer->write(audio);
        first.writer->write(audio);
        // The writer is handed over and closed here, which completes the file's header, so the
        // file is opened for reading only afterwards. The name comes back as the sign that the
        // recording was kept.
        QCOMPARE(recordings.finishRecording(std::move(first.writer), first.relativePath),
                 std::optional<QString>(first.relativePath));
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        QVERIFY(file);
        QCOMPARE(info.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
        QCOMPARE(info.samplerate, 44100);
        QCOMPARE(info.channels, 2);
        // Two buffers of 4410 frames.
        QCOMPARE(info.frames, sf_count_t(8820));
        std::vector<float> read(std::size_t(info.frames) * 2);
        sf_readf_float(file, read.data(), info.frames);
        sf_close(file);
        // Index 2 * 4410 is the first sample of the second buffer, and 7 more is frame 3 on the
        // second channel. A match shows that the second write follows the first without a gap and
        // that the channels kept their places.
        QCOMPARE(read[2 * 4410 + 7], audio.floatData()[7]);
    }

    // The disk fills up (here: the file size limit) while the capture writes, or only the final
    // header cannot be written when the file is closed (the first 4 KiB of the file are past the
    // limit): nothing more is written, and the end of the capture deletes the file instead of
    // keeping a recording with a gap or without its length.
    void aWriteFailureLeavesNoFile_data()
    {
        QTest::addColumn<bool>("atTheClose");
        QTest::newRow("mid recording") << false;
        QTest::newRow("the final header") << true;
    }
    void aWriteFailureLeavesNoFile()
    {
        QFETCH(bool, atTheClose);
        QTemporaryDir root;
        const DictationRecordings recordings(ApplicationPaths(root.filePath(QStringLiteral("data"))));
        const AudioFormat mono = AudioFormat::float32(48000, 1);
        auto prepared = recordings.prepareRecording(mono);
        const QString path = *recordings.fileOf(prepared.relativePath);
        const AudioPCMBuffer audio = sine(mono, CaptureTap::bufferFrames, 0.25);
        for (int i = 0; i < 4; ++i)
            prepared.writer->write(audio);
        QVERIFY(!prepared.writer->writeError());
        // finishRecording consumes the prepared writer, so a second owner is needed to ask for its
        // error and frame count afterwards.
        const std::shared_ptr<AudioFileWriter> writer = prepared.writer;

        {
            // Mid recording, 1000 bytes of room are left, fewer than the next buffer of float
            // samples needs. The limit ends with this scope, so the later checks run without it.
            const FileSizeLimit limit(atTheClose ? 1000 : QFileInfo(path).size() + 1000);
            QVERIFY(limit.isSet());
            if (atTheClose) {
                // The closing has to happen while the limit is in force, since the header is the
                // write that should fail here.
                QCOMPARE(recordings.finishRecording(std::move(prepared.writer), prepared.relativePath), std::nullopt);
            } else {
                for (int i = 0; i < 4; ++i)
                    prepared.writer->write(audio);
            }
        }
        QVERIFY(writer->writeError());
        const qint64 written = writer->framesWritten();
        // Only the four buffers from before the limit count; the failed ones are not added.
        QCOMPARE(written, qint64(4 * CaptureTap::bufferFrames));
        // The limit is gone by now, yet the writer still takes nothing: the first error is final,
        // so no later audio can follow a gap.
        writer->write(audio);
        QCOMPARE(writer->framesWritten(), written);

        // In the other row the recording was finished above and its writer has been moved away, so
        // it must not be finished twice.
        if (!atTheClose)
            QCOMPARE(recordings.finishRecording(std::move(prepared.writer), prepared.relativePath), std::nullopt);
        QVERIFY(!QFile::exists(path));
        // Checks the folder as well as the path, so a leftover under some other name would be
        // noticed too.
        QVERIFY(QDir(root.filePath(QStringLiteral("data/Audio"))).isEmpty());
    }

    void onlyOurOwnRecordingNamesAreDeleted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        const QString uuid = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
        QTest::newRow("a recording") << uuid + QStringLiteral(".caf") << true;
        QTest::newRow("parent") << QStringLiteral("..") << false;
        QTest::newRow("folder itself") << QStringLiteral(".") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("into the parent") << QStringLiteral("../") + uuid + QStringLiteral(".caf") << false;
        QTest::newRow("into a folder") << QStringLiteral("sub/") + uuid + QStringLiteral(".caf") << false;
        QTest::newRow("upper case") << uuid.toUpper() + QStringLiteral(".caf") << false;
        QTest::newRow("another extension") << uuid + QStringLiteral(".wav") << false;
        QTest::newRow("another file") << QStringLiteral("History.json") << false;
    }
    void onlyOurOwnRecordingNamesAreDeleted()
    {
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        QTemporaryDir root;
        const ApplicationPaths paths(root.filePath(QStringLiteral("data")));
        // Creates the audio folder first, since the subfolder and the planted files go into it.
        paths.prepareDirectories();
        QDir audio(paths.audioDirectory());
        QVERIFY(audio.mkpath(QStringLiteral("sub")));
        const QString uuid = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
        // The files sit where the rows of the table point, including one in the parent folder and
        // one in the subfolder. A name that was wrongly followed would then have a real file to
        // delete.
        const QStringList planted = {
            audio.filePath(uuid + QStringLiteral(".caf")),
            audio.filePath(uuid.toUpper() + QStringLiteral(".caf")),
            audio.filePath(uuid + QStringLiteral(".wav")),
            audio.filePath(QStringLiteral("History.json")),
            audio.filePath(QStringLiteral("sub/") + uuid + QStringLiteral(".caf")),
            root.filePath(QStringLiteral("data/") + uuid + QStringLiteral(".caf")),
        };
        for (const QString& file : planted) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        DictationRecordings(paths).deleteRecording(name);
        for (const QString& file : planted) {
            // In each row all planted files are checked: the accepted name may remove its own file
            // and no other, and a refused name removes none.
            const bool target = deleted && file == audio.filePath(name);
            QVERIFY2(QFile::exists(file) != target, qPrintable(file));
        }
        // Guards the rows with an empty name and a single dot, which resolve to the folder itself.
        QVERIFY(audio.exists());
        // A name of our form whose file is not there: nothing happens.
        DictationRecordings(paths).deleteRecording(QStringLiteral("11111111-2222-4333-8444-555555555555.caf"));
    }
};

QTEST_GUILESS_MAIN(AudioPathTest)
#include "tst_audiopath.moc"
