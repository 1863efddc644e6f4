/*
 * Connects the PulseAudio input engine to the speech service. A capture starts by building a tap,
 * with a converter if the microphone's format differs from the analyser's; the tap pushes sample
 * chunks into the audio stream, and stopping ends delivery before the converter's remainder is
 * flushed. Engines come either new or warm from m_warmUp, and an engine handed back gives up its
 * input there. Recording files and the output mute are delegated to m_recordings and m_hardware.
 */
#include "linux/speech/PulseAudioSpeechBackend.h"

#include "core/model/SovriError.h"
#include "linux/audio/AudioBufferConverter.h"
#include "linux/audio/AudioTexts.h"
#include "linux/audio/CaptureTap.h"
#include "linux/pulseaudio/PulseAudioInputEngine.h"
#include "linux/recordings/AudioFileWriter.h"

#include <QCoreApplication>

namespace sovri {

namespace {

// Wraps the file writer behind the speech service's recording interface. start() casts back to
// this type to reach the writer and give it to the tap.
class PulseAudioRecording : public SpeechRecordingWriter {
public:
    explicit PulseAudioRecording(std::shared_ptr<AudioFileWriter> writer) : m_writer(std::move(writer)) {}
    // Without a writer there is nothing that can fail, so the answer is false.
    bool hasWriteFailure() const override { return m_writer && m_writer->writeError().has_value(); }
    // A header that cannot be written at the end counts as a failed write.
    void close() override
    {
        if (m_writer)
            m_writer->close();
    }
    const std::shared_ptr<AudioFileWriter> &writer() const { return m_writer; }

private:
    std::shared_ptr<AudioFileWriter> m_writer;
};

// The capture tap whose audio is already the analyser's 16 kHz mono: converted when the microphone
// delivers another format, else copied once.
class SpeechCaptureTap : public CaptureTapBase {
public:
    // The tap's members are moved out one by one, some into the base and the audio stream into
    // m_audio, so `tap` must not be used afterwards.
    SpeechCaptureTap(SpeechAudioTap tap, std::shared_ptr<AudioFileWriter> writer,
                     std::unique_ptr<AudioBufferConverter> converter)
        : CaptureTapBase(std::make_shared<FirstEventLatch>(), std::move(tap.milestones), std::move(writer), std::move(tap.events)),
          m_audio(std::move(tap.audio)),
          m_converter(std::move(converter))
    {
    }

    // After the last block, once delivery has stopped: the resampler's filter still holds the
    // newest milliseconds, which would otherwise never reach the analyser.
    void flushTail()
    {
        // Without a converter each block was passed on whole, so nothing is held back.
        if (!m_converter)
            return;
        std::optional<QList<AudioPCMBuffer>> tail = m_converter->flush(32);
        if (!tail)
            return end(audiotext::tailConversionFailed());
        for (AudioPCMBuffer &buffer : *tail) {
            // A dropped chunk would leave a gap in the audio, so the capture ends with the backlog
            // text and the remaining tail is not pushed.
            if (m_audio.push(SpeechSamples{buffer.takeFloatSamples()}) == EventStreamPush::dropped)
                return end(audiotext::backlog());
        }
    }

private:
    // Returns nothing when the block was handed on, otherwise the text that says why it was not.
    std::optional<QString> handOn(const AudioPCMBuffer &buffer) override
    {
        SpeechSamples chunk;
        if (m_converter) {
            std::optional<AudioPCMBuffer> converted = m_converter->convert(buffer);
            if (!converted)
                return audiotext::conversionFailed();
            chunk.samples = converted->takeFloatSamples();
        } else {
            // No converter means the input already matches the mono analyser format, so the frame
            // count is also the number of floats to copy.
            const float *samples = buffer.floatData();
            if (!samples || buffer.frameLength() <= 0)
                return audiotext::bufferCopyFailed();
            chunk.samples.assign(samples, samples + buffer.frameLength());
        }
        if (m_audio.push(std::move(chunk)) == EventStreamPush::dropped)
            return audiotext::backlog();
        return std::nullopt;
    }

    void finishAudio() override { m_audio.finish(); }

    EventStreamProducer<SpeechSamples> m_audio;
    std::unique_ptr<AudioBufferConverter> m_converter;
};

class PulseAudioSpeechEngine : public SpeechAudioEngine {
public:
    explicit PulseAudioSpeechEngine(std::unique_ptr<PulseAudioInputEngine> engine) : m_engine(std::move(engine)) {}
    ~PulseAudioSpeechEngine() override { stop(); }

    AudioFormat format() { return m_engine->inputFormat(); }

    void checkInputFormat() override
    {
        if (!format().isUsable())
            throw SovriError::speechUnavailable(QCoreApplication::translate("Localizable", "没有可用的麦克风输入格式"));
    }

    void start(SpeechAudioTap tap) override
    {
        // Read once, so that the converter and the installed tap work from the same format.
        const AudioFormat natural = format();
        std::unique_ptr<AudioBufferConverter> converter;
        if (!formatsMatch(natural, AudioFormat::speechAnalyzer())) {
            converter = AudioBufferConverter::make(natural, AudioFormat::speechAnalyzer());
            if (!converter)
                throw SovriError::speechUnavailable(QCoreApplication::translate("Localizable", "无法创建音频格式转换器"));
        }
        std::shared_ptr<AudioFileWriter> writer;
        // The cast gives null for an absent recording or one of another type, and the capture then
        // runs without a writer. It has to happen before `tap` is moved into the new object below.
        if (auto *recording = dynamic_cast<PulseAudioRecording *>(tap.recording.get()))
            writer = recording->writer();
        m_tap = std::make_shared<SpeechCaptureTap>(std::move(tap), std::move(writer), std::move(converter));
        // The tap is installed before the engine starts, so it is in place when the first block
        // arrives.
        m_engine->installTap(CaptureTap::bufferFrames, natural, m_tap);
        try {
            m_engine->start();
        } catch (...) {
            // A failed start undoes the installation and drops the tap, so a later stop() finds no
            // tail to flush.
            m_engine->removeTap();
            m_tap.reset();
            throw;
        }
    }

    void stop() override
    {
        // The engine is null once takeInput() has moved it out, and the destructor still calls
        // stop() after that.
        if (!m_engine)
            return;
        if (m_engine->isRunning())
            m_engine->stop();
        if (m_engine->hasTap())
            m_engine->removeTap();
        // The flush comes last because it uses the same converter as the delivery of blocks. The
        // exchange empties m_tap first, so a second stop() does not flush again.
        if (const auto tap = std::exchange(m_tap, nullptr))
            tap->flushTail();
    }

    // The bound input, for the warm-up, which keeps it between captures.
    std::unique_ptr<PulseAudioInputEngine> takeInput()
    {
        // Stopping first means the input is handed over idle and without this capture's tap.
        stop();
        return std::move(m_engine);
    }

private:
    std::unique_ptr<PulseAudioInputEngine> m_engine;
    std::shared_ptr<SpeechCaptureTap> m_tap;
};

} // namespace

// m_warmUp is built from *m_hardware, so the hardware must not be null and m_hardware must stay
// declared before m_warmUp.
PulseAudioSpeechBackend::PulseAudioSpeechBackend(std::shared_ptr<PulseAudioHardware> hardware,
                                                 DictationRecordings recordings)
    : m_hardware(std::move(hardware)), m_recordings(std::move(recordings)), m_warmUp(*m_hardware)
{
}

QList<AudioInputDevice> PulseAudioSpeechBackend::inputDevices()
{
    return m_hardware->inputDevices();
}

std::unique_ptr<SpeechAudioEngine> PulseAudioSpeechBackend::makeEngine(const std::optional<QString> &deviceUID)
{
    return std::make_unique<PulseAudioSpeechEngine>(m_warmUp.makeEngine(deviceUID));
}

std::unique_ptr<SpeechAudioEngine> PulseAudioSpeechBackend::takeWarmEngine(const std::optional<QString> &deviceUID)
{
    std::unique_ptr<PulseAudioInputEngine> warm = m_warmUp.takeWarmEngine(deviceUID);
    // An empty result is passed on as null, since a wrapper around no input would fail at its
    // first format query.
    if (!warm)
        return nullptr;
    return std::make_unique<PulseAudioSpeechEngine>(std::move(warm));
}

void PulseAudioSpeechBackend::installWarmEngine(std::unique_ptr<SpeechAudioEngine> engine,
                                                std::optional<QString> deviceUID)
{
    // A null engine or one of another type has no input to keep; the current warm engine is then
    // discarded.
    auto *speechEngine = dynamic_cast<PulseAudioSpeechEngine *>(engine.get());
    if (!speechEngine) {
        m_warmUp.discardWarmEngine();
        return;
    }
    m_warmUp.installWarmEngine(speechEngine->takeInput(), std::move(deviceUID));
}

void PulseAudioSpeechBackend::prewarm(const std::optional<QString> &deviceUID)
{
    m_warmUp.prewarm(deviceUID, false);
}

bool PulseAudioSpeechBackend::hasWarmEngine()
{
    return m_warmUp.hasWarmEngine();
}

std::optional<OutputMuteSnapshot> PulseAudioSpeechBackend::muteDefaultOutput()
{
    const auto snapshot = m_hardware->muteDefaultOutput();
    if (!snapshot)
        return std::nullopt;
    // The fields are matched by position: sinkName becomes device and previousValue becomes
    // wasMuted. restoreOutputMute() relies on the same order in reverse.
    return OutputMuteSnapshot{snapshot->sinkName, snapshot->previousValue, snapshot->changedByUs};
}

void PulseAudioSpeechBackend::restoreOutputMute(const OutputMuteSnapshot &snapshot)
{
    m_hardware->restoreOutputMute({snapshot.device, snapshot.wasMuted, snapshot.changedByUs});
}

SpeechAudioBackend::Recording PulseAudioSpeechBackend::prepareRecording(SpeechAudioEngine &engine)
{
    // The cast is unchecked, so the engine must be one made by this backend and still hold its
    // input. The file takes the microphone's own format, not the converted one.
    const AudioFormat format = static_cast<PulseAudioSpeechEngine &>(engine).format();
    DictationRecordings::PreparedRecording prepared = m_recordings.prepareRecording(format);
    return Recording{std::make_shared<PulseAudioRecording>(std::move(prepared.writer)), prepared.relativePath};
}

void PulseAudioSpeechBackend::deleteRecording(const QString &relativePath)
{
    m_recordings.deleteRecording(relativePath);
}

} // namespace sovri
