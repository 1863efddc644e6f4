#pragma once

#include "core/async/EventStream.h"
#include "core/contracts/SpeechTranscribing.h"
#include "core/model/speech/AudioInputDevice.h"
#include "core/model/speech/SpeechEvent.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace sovri {

// What the speech service needs of the audio layer: a microphone input that delivers 16 kHz mono
// buffers through a tap, the warm engine, the output mute and the recording files. The service
// calls it from one worker thread of its own: most calls wait on the sound server or the disk. The tap runs on the audio
// thread and only copies: it pushes each buffer to `audio` (at most 512 waiting; a full stream
// ends `events` with the backlog text), each level to `events`, and writes the recording.

// 16 kHz mono samples.
struct SpeechSamples {
    std::vector<float> samples;
};

// Written by the tap; remembers whether a write failed.
class SpeechRecordingWriter {
public:
    virtual ~SpeechRecordingWriter() = default;
    virtual bool hasWriteFailure() const = 0;
    // Flushes and closes the file; no write follows.
    virtual void close() = 0;
};

struct SpeechAudioTap {
    EventStreamProducer<SpeechSamples> audio;
    EventStreamProducer<SpeechEvent> events;
    std::shared_ptr<SpeechRecordingWriter> recording; // absent without a recording
    SpeechTranscribing::MilestoneCallback milestones;
};

// One configured microphone input, kept stopped between captures as the warm engine.
class SpeechAudioEngine {
public:
    virtual ~SpeechAudioEngine() = default;
    // Installs the tap and starts the input. Throws SovriError when the input does not start.
    virtual void start(SpeechAudioTap tap) = 0;
    // Removes the tap and stops the input; no buffer follows.
    virtual void stop() = 0;
    // Throws SovriError ("没有可用的麦克风输入格式") when the input has no usable format.
    virtual void checkInputFormat() {}
};

// The previous state of the default output, to be put back.
struct OutputMuteSnapshot {
    QString device;
    bool wasMuted = false;
    bool changedByUs = false;

    bool operator==(const OutputMuteSnapshot &) const = default;
};

class SpeechAudioBackend {
public:
    struct Recording {
        std::shared_ptr<SpeechRecordingWriter> writer;
        QString relativePath; // file name inside the recordings folder
    };

    virtual ~SpeechAudioBackend() = default;
    virtual QList<AudioInputDevice> inputDevices() = 0;
    // A new input bound to the device; an unknown or absent device means the system default.
    // Throws SovriError.
    virtual std::unique_ptr<SpeechAudioEngine> makeEngine(const std::optional<QString> &deviceUID) = 0;
    // The warm engine: at most one stopped engine kept between captures for one microphone choice,
    // and dropped once its input's configuration changed (another default source, a format change,
    // the microphone gone). Taking it answers the engine when it serves the request, else none;
    // no warm engine remains either way.
    virtual std::unique_ptr<SpeechAudioEngine> takeWarmEngine(const std::optional<QString> &deviceUID) = 0;
    // Makes a stopped engine the warm one for the microphone it was asked for.
    virtual void installWarmEngine(std::unique_ptr<SpeechAudioEngine> engine, std::optional<QString> deviceUID) = 0;
    // Keeps a warm engine ready for the microphone; one that serves it stays. A binding that fails
    // leaves none and is not reported.
    virtual void prewarm(const std::optional<QString> &deviceUID) = 0;
    virtual bool hasWarmEngine() = 0;
    // Nullopt when the default output has no mute that can be read and set.
    virtual std::optional<OutputMuteSnapshot> muteDefaultOutput() = 0;
    virtual void restoreOutputMute(const OutputMuteSnapshot &snapshot) = 0;
    // For the audio the engine captures. Throws the file system's error.
    virtual Recording prepareRecording(SpeechAudioEngine &engine) = 0;
    virtual void deleteRecording(const QString &relativePath) = 0;
};

} // namespace sovri
