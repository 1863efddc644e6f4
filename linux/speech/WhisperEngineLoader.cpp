#include "linux/speech/WhisperEngineLoader.h"

namespace sovri {

std::shared_ptr<SpeechRecognizing> WhisperEngineLoader::recognizer(const QString &modelPath)
{
    std::lock_guard lock(m_mutex);
    if (!m_loaded || m_loadedPath != modelPath) {
        m_loaded.reset();
        std::shared_ptr<WhisperEngine> engine = WhisperEngine::load(modelPath.toStdString());
        m_loaded = std::make_shared<WhisperRecognizer>(std::move(engine), m_options);
        m_loadedPath = modelPath;
    }
    return m_loaded;
}

std::unique_ptr<VoiceActivityDetecting> WhisperEngineLoader::detector(const QString &modelPath)
{
    return std::make_unique<WhisperVoiceActivity>(WhisperVoiceActivityDetector::load(modelPath.toStdString()));
}

} // namespace sovri
