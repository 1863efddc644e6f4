#pragma once

#include "linux/speech/SpeechRecognizing.h"

#include <memory>

namespace sovri {

struct WhisperRecognizerOptions {
    int threads = 0;
    // Fixed token counts, for measurements with random-weight models (WhisperDecodeOptions).
    float pinnedTokensPerSecond = 0;
    // Encode only about the decoded stretch (plus a margin) instead of the full 30 s.
    bool shortAudioContext = true;
};

// Decodes with one loaded whisper engine, which outlives the captures that use it.
class WhisperRecognizer : public SpeechRecognizing {
public:
    WhisperRecognizer(std::shared_ptr<WhisperEngine> engine, WhisperRecognizerOptions options = {});

    std::optional<std::vector<WhisperSegment>> decode(const std::vector<float> &samples, const WhisperLanguage &language,
                                                      const std::function<bool()> &shouldAbort) override;

    // The options of one decoding of `seconds` of audio.
    WhisperDecodeOptions decodeOptions(double seconds, const WhisperLanguage &language) const;

private:
    std::shared_ptr<WhisperEngine> m_engine;
    WhisperRecognizerOptions m_options;
};

// The voice-activity detector of one capture.
class WhisperVoiceActivity : public VoiceActivityDetecting {
public:
    explicit WhisperVoiceActivity(std::unique_ptr<WhisperVoiceActivityDetector> detector)
        : m_detector(std::move(detector)) {}
    std::vector<float> process(const float *samples, std::size_t count) override
    {
        return m_detector->process(samples, count);
    }

private:
    std::unique_ptr<WhisperVoiceActivityDetector> m_detector;
};

} // namespace sovri
