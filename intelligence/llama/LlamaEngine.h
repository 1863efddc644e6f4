#pragma once

// The facade of the llama.cpp engine. It lives in libSovriLlama, which holds llama.cpp and its ggml
// privately; nothing here may include an engine header, so that callers never see that ggml.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sovri {

class LlamaEngineError : public std::runtime_error {
public:
    enum class Kind { loadFailed, cancelled, missingChatTemplate, templateFailed, contextOverflow, decodeFailed };

    LlamaEngineError(Kind kind, const std::string &message);
    ~LlamaEngineError() override;

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct LlamaChatMessage {
    std::string role;
    std::string content;

    bool operator==(const LlamaChatMessage &) const = default;
};

// A chat rendered by the model's template: the text, and its tokens with the template's own markup
// read as special tokens and every message content read as plain text.
struct LlamaPrompt {
    std::string text;
    std::vector<std::int32_t> tokens;
    // Where each message's content begins in `tokens`, in message order.
    std::vector<std::size_t> contentStarts;
};

struct LlamaGenerationResult {
    std::string text;
    int promptTokens = 0;
    int generatedTokens = 0;
    bool cancelled = false;
    bool reachedEndOfSequence = false;
    // The prompt's first tokens whose state was restored instead of computed.
    int restoredPrefixTokens = 0;
    double prefillSeconds = 0;
    double decodeSeconds = 0;
    int generationThreads = 0; // that generated the answer, one token at a time
};

class LlamaEngine {
public:
    struct LoadOptions {
        int contextSize = 4096;
        int batchSize = 512;
        int threads = 0; // 0: the machine's cores, at most 8
        // Of the generation after the prompt, one token at a time; 0: at each generation, the cores
        // the rest of the machine leaves free, at most `threads`.
        int generationThreads = 0;
        // Maps the file rather than reading it; the pages of weights the CPU back-end copies into
        // layouts of its own are let go after the load.
        bool useMemoryMap = true;
    };

    struct GenerationOptions {
        int maxTokens = 256;
        float temperature = 0.2f;
        std::uint32_t seed = 0xFFFFFFFFu; // the engine's "random seed"
        std::vector<std::int32_t> extraEndTokens;
        // Never samples an end-of-generation token, so that the answer runs to maxTokens (benchmarks).
        bool suppressEndOfGeneration = false;
        // Lengths of the prompt's beginnings that the next prompts may share (a fixed system
        // message; that and an unchanged context), shortest first: the computed state at the end
        // of each is kept, and the longest one a later prompt begins with is restored, so that
        // only the rest is prefilled. Kept states the prompt does not begin with are dropped.
        // Empty: nothing is kept or restored.
        std::vector<int> sharedPrefixes;
    };

    // Returns false to abort the load.
    using LoadProgress = std::function<bool(float fraction)>;
    // Called with whole UTF-8 characters only.
    using PieceSink = std::function<void(std::string_view piece)>;
    // Polled during prefill and before every token; true stops the generation.
    using AbortCheck = std::function<bool()>;

    // Throws LlamaEngineError (cancelled when the progress callback aborted the load).
    static std::unique_ptr<LlamaEngine> load(const std::string &modelPath, const LoadOptions &options,
                                             const LoadProgress &progress = {});
    ~LlamaEngine();

    LlamaEngine(const LlamaEngine &) = delete;
    LlamaEngine &operator=(const LlamaEngine &) = delete;

    int contextSize() const;
    int trainingContextSize() const;
    int vocabularySize() const;
    std::string description() const;

    bool hasChatTemplate() const;
    // `templateContext` values are JSON texts, for example {"enable_thinking", "false"}.
    LlamaPrompt renderChat(const std::vector<LlamaChatMessage> &messages,
                           const std::map<std::string, std::string> &templateContext) const;

    std::vector<std::int32_t> tokenize(std::string_view text, bool addSpecial, bool parseSpecial) const;
    // The id of a single special token written as text ("<|im_end|>"), or -1.
    std::int32_t specialTokenId(std::string_view text) const;
    bool isEndOfGeneration(std::int32_t token) const;
    std::string tokenText(std::int32_t token) const;

    // One generation from a fresh context state, or from the kept state of the prompt's shared
    // beginning (GenerationOptions::sharedPrefixes), which yields the same answer. Calls from
    // several threads run one at a time.
    LlamaGenerationResult generate(const std::vector<std::int32_t> &prompt, const GenerationOptions &options,
                                   const PieceSink &sink = {}, const AbortCheck &shouldAbort = {});

    // The kept states of shared prompt beginnings: their bytes in all, and their lengths.
    std::size_t keptPrefixBytes() const;
    std::vector<int> keptPrefixes() const;

    // The OpenMP wait policy of the engines' thread pools, as the process's environment holds it.
    static std::string threadWaitPolicy();

    // Engine log lines below warnings are dropped unless a handler takes them.
    using LogHandler = std::function<void(int level, std::string_view text)>;
    static void setLogHandler(LogHandler handler);

private:
    struct Impl;
    explicit LlamaEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace sovri
