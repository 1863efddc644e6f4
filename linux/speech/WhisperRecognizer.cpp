/*
 * Wraps a shared whisper engine as a recogniser: each decode derives its options from the length
 * of the samples and the language, then runs the engine once. Nothing is carried over from one
 * decode to the next.
 */
#include "linux/speech/WhisperRecognizer.h"

#include <algorithm>
#include <cmath>

namespace sovri {

WhisperRecognizer::WhisperRecognizer(std::shared_ptr<WhisperEngine> engine, WhisperRecognizerOptions options)
    : m_engine(std::move(engine)), m_options(options)
{
}

WhisperDecodeOptions WhisperRecognizer::decodeOptions(double seconds, const WhisperLanguage &language) const
{
    WhisperDecodeOptions options;
    options.language = language.code;
    options.initialPrompt = language.initialPrompt();
    options.threads = m_options.threads;
    // One greedy pass: a fallback at higher temperatures would double a decode's time.
    options.temperatureIncrement = 0;
    options.suppressNonSpeechTokens = true;
    options.pinnedTokensPerSecond = m_options.pinnedTokensPerSecond;
    // A 5 s stretch gives (5 + 1) * 50 = 300 positions. From 29 s on the result is held at 1500,
    // which is 30 s at 50 per second.
    if (m_options.shortAudioContext) {
        // 50 encoder positions per second, with a second of margin.
        options.audioContext = std::min(1500, static_cast<int>(std::ceil((seconds + 1.0) * 50.0)));
    }
    return options;
}

std::optional<std::vector<WhisperSegment>> WhisperRecognizer::decode(const std::vector<float> &samples,
                                                                     const WhisperLanguage &language,
                                                                     const std::function<bool()> &shouldAbort)
{
    const double seconds = static_cast<double>(samples.size()) / WhisperEngine::sampleRate;
    WhisperTranscription result = m_engine->transcribe(samples.data(), samples.size(), decodeOptions(seconds, language),
                                                       shouldAbort);
    // Nullopt means aborted; a decode that ran through without finding speech still returns a
    // list, possibly an empty one.
    if (result.cancelled)
        return std::nullopt;
    return std::move(result.segments);
}

} // namespace sovri
