#pragma once

#include "core/async/EventStream.h"
#include "core/model/device/LanguageResourceStatus.h"
#include "core/model/speech/AudioInputDevice.h"
#include "core/model/speech/SpeechEvent.h"
#include "core/model/speech/SpeechTranscription.h"
#include "core/model/trace/CaptureMilestone.h"
#include "core/model/trace/MonotonicClock.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace sovri {

// The speech service (held as `speech`).
class SpeechTranscribing {
public:
    // Called from any thread, once per speech-service milestone reached, with its instant.
    using MilestoneCallback = std::function<void(CaptureMilestone, MonotonicInstant)>;

    virtual ~SpeechTranscribing() = default;

    // Never fails.
    virtual QCoro::Task<QList<AudioInputDevice>> availableInputDevices() = 0;
    // Starts a capture; the stream carries its events and ends normally or with an error. An
    // absent device leaves the choice to the system. `detectSpeechEndpoint` asks for the
    // speech-start and silence events.
    virtual QCoro::Task<EventStream<SpeechEvent>> start(QString localeIdentifier,
                                                        std::optional<QString> microphoneDeviceUID,
                                                        bool muteOtherAudio, bool saveAudio,
                                                        bool detectSpeechEndpoint, MilestoneCallback milestones) = 0;
    // The final transcript of the running capture.
    virtual QCoro::Task<SpeechTranscription> stop() = 0;
    // Drops the running capture. Never fails.
    virtual QCoro::Task<> cancel() = 0;
    // By default: ready, for the given locale, "语音资源已准备". Never fails.
    virtual QCoro::Task<LanguageResourceStatus> resourceStatus(QString localeIdentifier);
    // Downloads or reserves what is missing. By default answers what resourceStatus answers.
    virtual QCoro::Task<LanguageResourceStatus> prepareResources(QString localeIdentifier);
    // By default does nothing. Never fails.
    virtual QCoro::Task<> prewarmAudioInput(std::optional<QString> microphoneDeviceUID);
};

}  // namespace sovri
