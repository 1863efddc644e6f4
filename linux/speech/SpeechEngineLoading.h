#pragma once

#include "linux/speech/SpeechRecognizing.h"

#include <QString>

#include <memory>
#include <mutex>

namespace sovri {

// Loads the analyser's engines; called on a loading thread, never on the service's own.
class SpeechEngineLoading {
public:
    virtual ~SpeechEngineLoading() = default;
    // Throws WhisperEngineError.
    virtual std::shared_ptr<SpeechRecognizing> recognizer(const QString &modelPath) = 0;
    virtual std::unique_ptr<VoiceActivityDetecting> detector(const QString &modelPath) = 0;
    // Lets go of an engine kept between captures; the next `recognizer` loads it again.
    virtual void unload() {}
};

} // namespace sovri
