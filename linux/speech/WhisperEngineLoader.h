#pragma once

#include "linux/speech/SpeechEngineLoading.h"
#include "linux/speech/WhisperRecognizer.h"

namespace sovri {

// Keeps one speech engine loaded between captures: loading a model of hundreds of megabytes on
// every press would cost seconds. A different model path replaces it; `unload` lets it go once
// the program has been idle a while.
class WhisperEngineLoader : public SpeechEngineLoading {
public:
    explicit WhisperEngineLoader(WhisperRecognizerOptions options = {}) : m_options(options) {}

    std::shared_ptr<SpeechRecognizing> recognizer(const QString &modelPath) override;
    std::unique_ptr<VoiceActivityDetecting> detector(const QString &modelPath) override;
    void unload() override;

    bool isLoaded();

private:
    WhisperRecognizerOptions m_options;
    std::mutex m_mutex;
    QString m_loadedPath;
    std::shared_ptr<SpeechRecognizing> m_loaded;
};

} // namespace sovri
