#include "linux/speech/WhisperEngineLoader.h"

#include <malloc.h>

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

void WhisperEngineLoader::unload()
{
    std::lock_guard lock(m_mutex);
    // A capture's analyser may still hold it; the memory goes with the last holder.
    m_loaded.reset();
    m_loadedPath.clear();
    // The engine's buffers came from the loading and decoding threads' malloc arenas, which keep
    // freed memory for reuse: hand it back to the system.
    malloc_trim(0);
}

bool WhisperEngineLoader::isLoaded()
{
    std::lock_guard lock(m_mutex);
    return m_loaded != nullptr;
}

} // namespace sovri
