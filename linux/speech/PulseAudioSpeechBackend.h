#pragma once

#include "linux/pulseaudio/AudioInputWarmUp.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/recordings/DictationRecordings.h"
#include "linux/speech/SpeechAudioInput.h"

#include <memory>

namespace sovri {

// The speech service's audio over PulseAudio: the input engine bound to the chosen microphone, a
// tap that converts each block to 16 kHz mono on the engine's delivery thread (and drains the
// converter's tail at stop), the warm engine of the audio layer's warm-up, the default output's
// mute and the dictation recordings.
class PulseAudioSpeechBackend : public SpeechAudioBackend {
public:
    PulseAudioSpeechBackend(std::shared_ptr<PulseAudioHardware> hardware, DictationRecordings recordings);

    QList<AudioInputDevice> inputDevices() override;
    std::unique_ptr<SpeechAudioEngine> makeEngine(const std::optional<QString> &deviceUID) override;
    std::unique_ptr<SpeechAudioEngine> takeWarmEngine(const std::optional<QString> &deviceUID) override;
    void installWarmEngine(std::unique_ptr<SpeechAudioEngine> engine, std::optional<QString> deviceUID) override;
    void prewarm(const std::optional<QString> &deviceUID) override;
    bool hasWarmEngine() override;
    std::optional<OutputMuteSnapshot> muteDefaultOutput() override;
    void restoreOutputMute(const OutputMuteSnapshot &snapshot) override;
    Recording prepareRecording(SpeechAudioEngine &engine) override;
    void deleteRecording(const QString &relativePath) override;

private:
    std::shared_ptr<PulseAudioHardware> m_hardware;
    DictationRecordings m_recordings;
    AudioInputWarmUp m_warmUp;
};

} // namespace sovri
