#include "intelligence/llama/LlamaEngine.h"

#include "intelligence/llama/Utf8PieceBuffer.h"
#include "third_party/EngineThreads.h"

#include <chat.h>
#include <common.h>
#include <ggml-backend.h>
#include <llama.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace sovri {

LlamaEngineError::LlamaEngineError(Kind kind, const std::string &message)
    : std::runtime_error(message), m_kind(kind)
{
}

LlamaEngineError::~LlamaEngineError() = default;

namespace {

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

LlamaEngine::LogHandler &logHandler()
{
    static LlamaEngine::LogHandler handler;
    return handler;
}

void forwardLog(ggml_log_level level, const char *text, void *)
{
    std::lock_guard lock(logMutex());
    if (logHandler()) {
        logHandler()(static_cast<int>(level), text ? std::string_view(text) : std::string_view());
    } else if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) {
        std::fputs(text, stderr);
    }
}

void initialiseBackend()
{
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(forwardLog, nullptr);
        llama_backend_init();
    });
}

struct ModelDeleter {
    void operator()(llama_model *model) const { llama_model_free(model); }
};
struct ContextDeleter {
    void operator()(llama_context *context) const { llama_free(context); }
};
struct SamplerDeleter {
    void operator()(llama_sampler *sampler) const { llama_sampler_free(sampler); }
};

// Whether the CPU back-end has buffer types of its own weight layouts (the "repack" ones), whose
// weights are copied out of the mapped file into buffers of their own. It says what the back-end
// can do, not what this model took: where it took nothing, the released pages come back at their
// first use.
bool cpuCopiesWeights()
{
    ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    if (!cpu)
        return false;
    auto extraTypes = reinterpret_cast<ggml_backend_dev_get_extra_bufts_t>(
        ggml_backend_reg_get_proc_address(ggml_backend_dev_backend_reg(cpu), "ggml_backend_dev_get_extra_bufts"));
    ggml_backend_buffer_type_t *types = extraTypes ? extraTypes(cpu) : nullptr;
    return types && *types;
}

// Lets go of this process's pages of the mapped model file. The loader reads the whole file into
// the mapping, and the pages the copied weights came from stayed resident beside their copies for
// as long as the model was loaded: 2.6 GB of file pages beside 2.1 GB of copies for the 2.7 GB
// default model. The pages of the weights read in place come back from the page cache at their
// first use; those of the copied ones are never touched again. Reading the file instead of mapping
// it kept one copy too, but loaded 70 % slower and left the page cache's copy beside ours.
void releaseMappedPages(const std::string &path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        unsigned deviceMajor = 0, deviceMinor = 0;
        char permissions[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &start, &end, permissions, &offset,
                        &deviceMajor, &deviceMinor, &inode)
                != 7
            || inode != file.st_ino || deviceMajor != major(file.st_dev) || deviceMinor != minor(file.st_dev))
            continue;
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
}

int defaultThreads()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(cores, 8u));
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A marker no message can contain: it stands in for each message while the template renders, so
// that the rendered text can be cut into template markup and message contents.
std::string contentMarker(std::size_t index, std::uint64_t nonce)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "\x1fsovri-content-%zu-%016llx\x1f", index,
                  static_cast<unsigned long long>(nonce));
    return buffer;
}

// A kept sequence state's bytes. A state is tens of megabytes, and a fresh buffer of that size
// took some 15,000 page faults, several times as long as the copy into it: one of whole huge pages
// takes a few dozen where the kernel grants them (a hint, ignored where it does not).
class StateBytes {
public:
    explicit StateBytes(std::size_t size) : m_size(size)
    {
        constexpr std::size_t hugePage = std::size_t(2) << 20;
        const std::size_t alignment = size >= hugePage ? hugePage : 64;
        const std::size_t capacity = std::max<std::size_t>((size + alignment - 1) / alignment, 1) * alignment;
        m_data.reset(static_cast<std::uint8_t *>(std::aligned_alloc(alignment, capacity)));
        if (!m_data)
            throw std::bad_alloc();
        if (alignment == hugePage)
            ::madvise(m_data.get(), capacity, MADV_HUGEPAGE);
    }
    std::uint8_t *data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Free {
        void operator()(std::uint8_t *bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t, Free> m_data;
    std::size_t m_size = 0;
};

} // namespace

struct LlamaEngine::Impl {
    std::unique_ptr<llama_model, ModelDeleter> model;
    std::unique_ptr<llama_context, ContextDeleter> context;
    common_chat_templates_ptr templates;
    const llama_vocab *vocab = nullptr;
    int batchSize = 512;
    int threads = 1;
    int generationThreads = 0;
    std::mutex generationMutex;
    const AbortCheck *activeAbort = nullptr;
    // The sequence states after shared prompt beginnings, shortest first, each with that
    // beginning's tokens. Whole sequence states rather than cuts of the memory: the recurrent
    // layers of hybrid models cannot be cut back to an earlier position.
    struct Kept {
        std::vector<llama_token> tokens;
        StateBytes state;
    };
    std::vector<Kept> kept;
    mutable std::mutex keptMutex; // for the figures read while a generation runs
};

std::unique_ptr<LlamaEngine> LlamaEngine::load(const std::string &modelPath, const LoadOptions &options,
                                               const LoadProgress &progress)
{
    initialiseBackend();

    struct ProgressState {
        const LoadProgress *progress;
        bool aborted = false;
    } state{&progress};

    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    modelParams.load_mode = options.useMemoryMap ? LLAMA_LOAD_MODE_MMAP : LLAMA_LOAD_MODE_NONE;
    modelParams.progress_callback = [](float fraction, void *data) {
        auto *state = static_cast<ProgressState *>(data);
        if (*state->progress && !(*state->progress)(fraction)) {
            state->aborted = true;
            return false;
        }
        return true;
    };
    modelParams.progress_callback_user_data = &state;

    auto impl = std::make_unique<Impl>();
    impl->model.reset(llama_model_load_from_file(modelPath.c_str(), modelParams));
    if (!impl->model) {
        if (state.aborted)
            throw LlamaEngineError(LlamaEngineError::Kind::cancelled, "model load cancelled");
        throw LlamaEngineError(LlamaEngineError::Kind::loadFailed, "the model file could not be loaded");
    }
    if (options.useMemoryMap && cpuCopiesWeights())
        releaseMappedPages(modelPath);
    impl->vocab = llama_model_get_vocab(impl->model.get());

    const int threads = options.threads > 0 ? options.threads : defaultThreads();
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = static_cast<uint32_t>(std::max(options.contextSize, 64));
    contextParams.n_batch = static_cast<uint32_t>(std::max(options.batchSize, 1));
    contextParams.n_ubatch = contextParams.n_batch;
    contextParams.n_seq_max = 1;
    contextParams.n_threads = threads;
    contextParams.n_threads_batch = threads;
    contextParams.no_perf = true;
    impl->context.reset(llama_init_from_model(impl->model.get(), contextParams));
    if (!impl->context)
        throw LlamaEngineError(LlamaEngineError::Kind::loadFailed, "the model context could not be created");
    impl->batchSize = static_cast<int>(llama_n_batch(impl->context.get()));
    impl->threads = threads;
    impl->generationThreads = std::min(options.generationThreads, threads);

    llama_set_abort_callback(
        impl->context.get(),
        [](void *data) {
            auto *impl = static_cast<Impl *>(data);
            return impl->activeAbort && *impl->activeAbort && (*impl->activeAbort)();
        },
        impl.get());

    try {
        impl->templates = common_chat_templates_init(impl->model.get(), "");
    } catch (const std::exception &) {
        impl->templates.reset();
    }
    return std::unique_ptr<LlamaEngine>(new LlamaEngine(std::move(impl)));
}

LlamaEngine::LlamaEngine(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

LlamaEngine::~LlamaEngine() = default;

int LlamaEngine::contextSize() const
{
    return static_cast<int>(llama_n_ctx(d->context.get()));
}

int LlamaEngine::trainingContextSize() const
{
    return llama_model_n_ctx_train(d->model.get());
}

int LlamaEngine::vocabularySize() const
{
    return llama_vocab_n_tokens(d->vocab);
}

std::string LlamaEngine::description() const
{
    char buffer[256];
    llama_model_desc(d->model.get(), buffer, sizeof buffer);
    return buffer;
}

bool LlamaEngine::hasChatTemplate() const
{
    return d->templates && common_chat_templates_was_explicit(d->templates.get());
}

LlamaPrompt LlamaEngine::renderChat(const std::vector<LlamaChatMessage> &messages,
                                    const std::map<std::string, std::string> &templateContext) const
{
    if (!hasChatTemplate())
        throw LlamaEngineError(LlamaEngineError::Kind::missingChatTemplate, "the model has no chat template");

    const std::uint64_t nonce = std::random_device{}() * 0x100000000ull + std::random_device{}();
    common_chat_templates_inputs inputs;
    inputs.use_jinja = true;
    inputs.add_generation_prompt = true;
    inputs.reasoning_format = COMMON_REASONING_FORMAT_NONE;
    inputs.chat_template_kwargs = templateContext;
    if (auto thinking = templateContext.find("enable_thinking"); thinking != templateContext.end())
        inputs.enable_thinking = thinking->second != "false";
    std::vector<std::string> markers;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        common_chat_msg message;
        message.role = messages[i].role;
        markers.push_back(contentMarker(i, nonce));
        message.content = markers.back();
        inputs.messages.push_back(std::move(message));
    }

    std::string rendered;
    try {
        rendered = common_chat_templates_apply(d->templates.get(), inputs).prompt;
    } catch (const std::exception &error) {
        throw LlamaEngineError(LlamaEngineError::Kind::templateFailed,
                               std::string("the chat template failed: ") + error.what());
    }

    // The markup between the markers is the template's own and may hold special tokens; the
    // contents are tokenized as plain text whatever they contain.
    LlamaPrompt prompt;
    std::size_t position = 0;
    bool first = true;
    auto appendTokens = [&](const std::string &text, bool parseSpecial) {
        if (text.empty() && !first)
            return;
        auto tokens = common_tokenize(d->vocab, text, first, parseSpecial);
        first = false;
        prompt.tokens.insert(prompt.tokens.end(), tokens.begin(), tokens.end());
        prompt.text += text;
    };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::size_t found = rendered.find(markers[i], position);
        if (found == std::string::npos || rendered.find(markers[i], found + 1) != std::string::npos)
            throw LlamaEngineError(LlamaEngineError::Kind::templateFailed,
                                   "the chat template does not show every message exactly once");
        appendTokens(rendered.substr(position, found - position), true);
        prompt.contentStarts.push_back(prompt.tokens.size());
        appendTokens(messages[i].content, false);
        position = found + markers[i].size();
    }
    appendTokens(rendered.substr(position), true);
    return prompt;
}

std::vector<std::int32_t> LlamaEngine::tokenize(std::string_view text, bool addSpecial, bool parseSpecial) const
{
    return common_tokenize(d->vocab, std::string(text), addSpecial, parseSpecial);
}

std::int32_t LlamaEngine::specialTokenId(std::string_view text) const
{
    const auto tokens = common_tokenize(d->vocab, std::string(text), false, true);
    if (tokens.size() != 1)
        return -1;
    const auto attributes = llama_vocab_get_attr(d->vocab, tokens.front());
    if (!(attributes & (LLAMA_TOKEN_ATTR_CONTROL | LLAMA_TOKEN_ATTR_USER_DEFINED)))
        return -1;
    return tokens.front();
}

bool LlamaEngine::isEndOfGeneration(std::int32_t token) const
{
    return llama_vocab_is_eog(d->vocab, token);
}

std::string LlamaEngine::tokenText(std::int32_t token) const
{
    return common_token_to_piece(d->vocab, token, true);
}

LlamaGenerationResult LlamaEngine::generate(const std::vector<std::int32_t> &prompt,
                                            const GenerationOptions &options, const PieceSink &sink,
                                            const AbortCheck &shouldAbort)
{
    std::lock_guard lock(d->generationMutex);
    LlamaGenerationResult result;
    result.promptTokens = static_cast<int>(prompt.size());
    const int contextSize = this->contextSize();
    if (prompt.empty())
        throw LlamaEngineError(LlamaEngineError::Kind::decodeFailed, "the prompt is empty");
    if (result.promptTokens >= contextSize)
        throw LlamaEngineError(LlamaEngineError::Kind::contextOverflow,
                               "the prompt does not fit the model context");

    llama_context *context = d->context.get();
    llama_memory_t memory = llama_get_memory(context);
    llama_memory_clear(memory, true);
    // The prompt's batches keep every thread: each step is long, and fewer threads there lost more
    // than they gained on a busy machine. The generation's are chosen once the prompt is done.
    llama_set_n_threads(context, d->threads, d->threads);
    const EngineThreadScope threads(d->threads);

    struct AbortScope {
        Impl *impl;
        AbortScope(Impl *impl, const AbortCheck *check) : impl(impl) { impl->activeAbort = check; }
        ~AbortScope() { impl->activeAbort = nullptr; }
    } abortScope(d.get(), &shouldAbort);
    auto aborted = [&] { return shouldAbort && shouldAbort(); };

    // At least one prompt token is decoded here, so that the first sample has its logits.
    std::vector<std::size_t> ends;
    for (const int end : options.sharedPrefixes) {
        if (end > 0 && end < result.promptTokens && (ends.empty() || std::size_t(end) > ends.back()))
            ends.push_back(std::size_t(end));
    }
    std::vector<llama_token> tokens(prompt.begin(), prompt.end());
    auto begins = [&](const Impl::Kept &kept) {
        return std::find(ends.begin(), ends.end(), kept.tokens.size()) != ends.end()
            && std::equal(kept.tokens.begin(), kept.tokens.end(), tokens.begin());
    };
    const auto prefillStart = std::chrono::steady_clock::now();
    std::size_t prefilled = 0;
    for (auto kept = d->kept.rbegin(); kept != d->kept.rend(); ++kept) {
        if (!begins(*kept))
            continue;
        if (llama_state_seq_set_data(context, kept->state.data(), kept->state.size(), 0) == kept->state.size()) {
            prefilled = kept->tokens.size();
            result.restoredPrefixTokens = static_cast<int>(prefilled);
        } else {
            llama_memory_clear(memory, true);
        }
        break;
    }

    // Prefill in batches; the abort callback can stop a long one inside a batch. Returns false
    // when the generation was cancelled. Only the prompt's last batch asks for logits: each batch
    // that does runs the whole vocabulary's output layer for its last token.
    std::vector<std::int8_t> noOutputs(static_cast<std::size_t>(d->batchSize), 0);
    auto prefill = [&](std::size_t from, std::size_t to) {
        for (std::size_t offset = from; offset < to; offset += static_cast<std::size_t>(d->batchSize)) {
            if (aborted())
                return false;
            const int count = static_cast<int>(std::min<std::size_t>(d->batchSize, to - offset));
            llama_batch batch = llama_batch_get_one(tokens.data() + offset, count);
            if (offset + std::size_t(count) < tokens.size())
                batch.logits = noOutputs.data();
            const int status = llama_decode(context, batch);
            if (status == 2)
                return false;
            if (status != 0)
                throw LlamaEngineError(LlamaEngineError::Kind::decodeFailed,
                                       "the prompt could not be processed (" + std::to_string(status) + ")");
        }
        return true;
    };
    // Each shared beginning ends a batch of its own both when it is computed and when it is
    // restored, so that what follows is computed the same way in either case.
    std::vector<Impl::Kept> computed;
    bool completed = true;
    for (const std::size_t end : ends) {
        if (end <= prefilled)
            continue;
        completed = prefill(prefilled, end);
        if (!completed)
            break;
        prefilled = end;
        const std::size_t size = llama_state_seq_get_size(context, 0);
        if (size == 0)
            continue;
        StateBytes state(size);
        if (llama_state_seq_get_data(context, state.data(), state.size(), 0) == state.size())
            computed.push_back({{tokens.begin(), tokens.begin() + std::ptrdiff_t(end)}, std::move(state)});
    }
    // A generation stopped on the way, or one that shares nothing, leaves the kept states as they were.
    if (completed && !ends.empty()) {
        std::vector<Impl::Kept> kept;
        for (Impl::Kept &old : d->kept) {
            if (old.tokens.size() <= std::size_t(result.restoredPrefixTokens) && begins(old))
                kept.push_back(std::move(old));
        }
        for (Impl::Kept &fresh : computed)
            kept.push_back(std::move(fresh));
        std::lock_guard keptLock(d->keptMutex);
        d->kept = std::move(kept);
    }
    if (completed)
        completed = prefill(prefilled, tokens.size());
    if (!completed) {
        result.cancelled = true;
        result.prefillSeconds = secondsSince(prefillStart);
        return result;
    }
    result.prefillSeconds = secondsSince(prefillStart);
    // A generated token is a short step through the whole model, where every thread that shares its
    // core with a busy one holds the step back: as many as the rest of the machine leaves cores.
    result.generationThreads = d->generationThreads > 0 ? d->generationThreads : engineFreeCoreThreads(d->threads);
    llama_set_n_threads(context, result.generationThreads, d->threads);

    // Temperature only: no top-k, top-p or min-p cut and no repetition penalties.
    std::unique_ptr<llama_sampler, SamplerDeleter> sampler(
        llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (options.suppressEndOfGeneration) {
        std::vector<llama_logit_bias> ends;
        for (llama_token token = 0; token < llama_vocab_n_tokens(d->vocab); ++token) {
            if (llama_vocab_is_eog(d->vocab, token))
                ends.push_back({token, -INFINITY});
        }
        for (const std::int32_t token : options.extraEndTokens)
            ends.push_back({token, -INFINITY});
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_logit_bias(llama_vocab_n_tokens(d->vocab),
                                                                             static_cast<int32_t>(ends.size()),
                                                                             ends.data()));
    }
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(options.temperature));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(options.seed));

    const auto decodeStart = std::chrono::steady_clock::now();
    Utf8PieceBuffer pieces;
    auto emit = [&](const std::string &text) {
        if (text.empty())
            return;
        result.text += text;
        if (sink)
            sink(text);
    };
    int position = result.promptTokens;
    while (result.generatedTokens < options.maxTokens && position < contextSize) {
        if (aborted()) {
            result.cancelled = true;
            break;
        }
        llama_token token = llama_sampler_sample(sampler.get(), context, -1);
        if (llama_vocab_is_eog(d->vocab, token)
            || std::find(options.extraEndTokens.begin(), options.extraEndTokens.end(), token)
                != options.extraEndTokens.end()) {
            result.reachedEndOfSequence = true;
            break;
        }
        ++result.generatedTokens;
        emit(pieces.push(common_token_to_piece(d->vocab, token, false)));
        if (result.generatedTokens >= options.maxTokens)
            break;
        const int status = llama_decode(context, llama_batch_get_one(&token, 1));
        ++position;
        if (status == 2) {
            result.cancelled = true;
            break;
        }
        if (status != 0)
            throw LlamaEngineError(LlamaEngineError::Kind::decodeFailed,
                                   "a token could not be processed (" + std::to_string(status) + ")");
    }
    emit(pieces.flush());
    result.decodeSeconds = secondsSince(decodeStart);
    return result;
}

std::size_t LlamaEngine::keptPrefixBytes() const
{
    std::lock_guard lock(d->keptMutex);
    std::size_t bytes = 0;
    for (const Impl::Kept &kept : d->kept)
        bytes += kept.state.size();
    return bytes;
}

std::vector<int> LlamaEngine::keptPrefixes() const
{
    std::lock_guard lock(d->keptMutex);
    std::vector<int> lengths;
    for (const Impl::Kept &kept : d->kept)
        lengths.push_back(static_cast<int>(kept.tokens.size()));
    return lengths;
}

std::string LlamaEngine::threadWaitPolicy()
{
    return sovri_engine_wait_policy();
}

void LlamaEngine::setLogHandler(LogHandler handler)
{
    {
        std::lock_guard lock(logMutex());
        logHandler() = std::move(handler);
    }
    initialiseBackend();
}

} // namespace sovri
