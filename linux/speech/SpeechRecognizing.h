#pragma once

#include "linux/speech/WhisperLanguage.h"
#include "linux/speech/whisper/WhisperEngine.h"

#include <functional>
#include <optional>
#include <vector>

namespace sovri {

// What the analyser decodes with: whisper in the application, a scripted twin in tests.
class SpeechRecognizing {
public:
    virtual ~SpeechRecognizing() = default;
    // Decodes 16 kHz mono samples; segment times are relative to the first sample. Nullopt when
    // `shouldAbort` stopped it. Throws WhisperEngineError when the engine fails.
    virtual std::optional<std::vector<WhisperSegment>> decode(const std::vector<float> &samples,
                                                              const WhisperLanguage &language,
                                                              const std::function<bool()> &shouldAbort) = 0;
};

// Speech probabilities per frame of WhisperVoiceActivityDetector::frameSamples samples, the state
// carried from call to call.
class VoiceActivityDetecting {
public:
    virtual ~VoiceActivityDetecting() = default;
    virtual std::vector<float> process(const float *samples, std::size_t count) = 0;
};

} // namespace sovri
