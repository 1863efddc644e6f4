#pragma once

// The facade of the whisper.cpp engine. It lives in libSovriWhisper, which holds whisper.cpp and its
// ggml privately; nothing here may include an engine header, so that callers never see that ggml.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sovri {

class WhisperEngineError : public std::runtime_error {
public:
    enum class Kind { loadFailed, decodeFailed };

    WhisperEngineError(Kind kind, const std::string &message);
    ~WhisperEngineError() override;

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Built-in voice-activity detection: only the speech the model finds is decoded.
struct WhisperVadOptions {
    std::string modelPath;
    float threshold = 0.5f;
    int minSpeechMilliseconds = 250;
    int minSilenceMilliseconds = 100;
    float maxSpeechSeconds = 0; // 0: no limit
    int speechPadMilliseconds = 30;
    float samplesOverlapSeconds = 0.1f;
};

struct WhisperDecodeOptions {
    std::string language = "auto";
    bool translate = false;
    int threads = 0; // 0: the machine's cores, at most 8
    float temperature = 0.0f;
    float temperatureIncrement = 0.2f; // 0 turns the fallback off
    int maxTokensPerSegment = 0;       // 0: no limit
    std::string initialPrompt;
    bool noTimestamps = false;
    bool singleSegment = false;
    bool suppressNonSpeechTokens = false;
    // Fixes how many tokens a decoding yields: end-of-text (and every timestamp) is held back until
    // this many tokens per second of the decoded audio have come, then forced. For measurements
    // with random-weight models, whose token counts would otherwise be arbitrary. 0: off.
    float pinnedTokensPerSecond = 0;
    // Encoder positions to compute (50 per second of audio, at most 1500): a short window need not
    // pay for the full 30 s. 0: the full 30 s.
    int audioContext = 0;
    std::optional<WhisperVadOptions> vad;
};

struct WhisperSegment {
    std::string text;
    double startSeconds = 0;
    double endSeconds = 0;
    float noSpeechProbability = 0;

    bool operator==(const WhisperSegment &) const = default;
};

struct WhisperTranscription {
    std::vector<WhisperSegment> segments;
    int tokens = 0; // text tokens over all segments
    std::string language;
    bool cancelled = false;
    int threads = 0; // that decoded it
};

class WhisperEngine {
public:
    static constexpr int sampleRate = 16000;

    // Polled between the engine's steps; true stops the decoding.
    using AbortCheck = std::function<bool()>;

    // Throws WhisperEngineError.
    static std::unique_ptr<WhisperEngine> load(const std::string &modelPath);
    ~WhisperEngine();

    WhisperEngine(const WhisperEngine &) = delete;
    WhisperEngine &operator=(const WhisperEngine &) = delete;

    bool isMultilingual() const;
    // Whether `code` ("zh", "en", ...) is one of the languages of whisper's multilingual models.
    static bool knowsLanguage(const std::string &code);

    // Decodes 16 kHz mono samples. Calls from several threads run one at a time.
    WhisperTranscription transcribe(const float *samples, std::size_t count, const WhisperDecodeOptions &options,
                                    const AbortCheck &shouldAbort = {});

    // The OpenMP wait policy of the engines' thread pools, as the process's environment holds it.
    static std::string threadWaitPolicy();

    // Engine log lines below warnings are dropped unless a handler takes them.
    using LogHandler = std::function<void(int level, const std::string &text)>;
    static void setLogHandler(LogHandler handler);

private:
    struct Impl;
    explicit WhisperEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// Silero voice-activity detection over a running stream: one speech probability per frame of
// `frameSamples` 16 kHz samples, the model's state carried from call to call.
class WhisperVoiceActivityDetector {
public:
    static constexpr int frameSamples = 512;

    // Throws WhisperEngineError.
    static std::unique_ptr<WhisperVoiceActivityDetector> load(const std::string &modelPath, int threads = 1);
    ~WhisperVoiceActivityDetector();

    WhisperVoiceActivityDetector(const WhisperVoiceActivityDetector &) = delete;
    WhisperVoiceActivityDetector &operator=(const WhisperVoiceActivityDetector &) = delete;

    // The probabilities of the whole frames in `samples` (a partial last frame is padded with
    // silence). Throws WhisperEngineError.
    std::vector<float> process(const float *samples, std::size_t count);
    // Starts a new stream.
    void reset();

private:
    struct Impl;
    explicit WhisperVoiceActivityDetector(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace sovri
