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
    std::string language;
    bool cancelled = false;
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

    // Decodes 16 kHz mono samples. Calls from several threads run one at a time.
    WhisperTranscription transcribe(const float *samples, std::size_t count, const WhisperDecodeOptions &options,
                                    const AbortCheck &shouldAbort = {});

    // Engine log lines below warnings are dropped unless a handler takes them.
    using LogHandler = std::function<void(int level, const std::string &text)>;
    static void setLogHandler(LogHandler handler);

private:
    struct Impl;
    explicit WhisperEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace sovri
