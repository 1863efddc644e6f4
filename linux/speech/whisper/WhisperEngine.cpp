/*
 * Decodes speech and scores voice activity on the CPU through whisper.cpp, turning its C calls
 * into results and exceptions. Loading a model reads the file's header before whisper.cpp opens
 * it, then wraps the context in an Impl that frees it. A transcription locks the engine, fills the
 * parameters, runs the decode under an abort check and copies the segments out before unlocking.
 * The abort check travels through a thread-local to the wrapped graph compute, so it reaches
 * graphs that whisper.cpp starts itself. Log output from both kinds of model goes through one
 * process-wide handler.
 */
#include "linux/speech/whisper/WhisperEngine.h"

#include "third_party/EngineThreads.h"

#include <ggml-backend.h>
#include <whisper.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

// The abort check of the decode running on this thread. whisper.cpp hands its abort check to the
// encoder's graphs only once they have run, so a decode stopped during its encoding ran on for up to
// a second on a busy machine: the speech tail waited for the live decode it had already stopped.
struct GraphAbort {
    // Null means no check: a graph computed outside a transcription runs to its end.
    ggml_abort_callback callback = nullptr;
    void *data = nullptr;
};
// Per thread, so two engines decoding on different threads do not see each other's abort check.
thread_local GraphAbort t_graphAbort;

// Lends an abort check to this thread for one decode. The destructor clears the check instead of
// restoring an earlier one, so these scopes must not be nested on a thread.
class GraphAbortScope {
public:
    GraphAbortScope(ggml_abort_callback callback, void *data) { t_graphAbort = {callback, data}; }
    ~GraphAbortScope() { t_graphAbort = {}; }
    GraphAbortScope(const GraphAbortScope &) = delete;
    GraphAbortScope &operator=(const GraphAbortScope &) = delete;
};

} // namespace

// whisper.cpp's calls of the scheduler's graph compute come here (the library links with
// --wrap=ggml_backend_sched_graph_compute): each backend gets this thread's abort check, checked
// after every node, before the graph runs.
extern "C" ggml_status __real_ggml_backend_sched_graph_compute(ggml_backend_sched_t sched, ggml_cgraph *graph);
extern "C" ggml_status __wrap_ggml_backend_sched_graph_compute(ggml_backend_sched_t sched, ggml_cgraph *graph)
{
    // The callback is set even when it is null. A backend outlives the decode, and a pointer left
    // from the previous one would lead to an abort state that has gone from the stack.
    for (int i = 0; i < ggml_backend_sched_get_n_backends(sched); ++i) {
        ggml_backend_t backend = ggml_backend_sched_get_backend(sched, i);
        ggml_backend_dev_t device = ggml_backend_get_device(backend);
        ggml_backend_reg_t reg = device ? ggml_backend_dev_backend_reg(device) : nullptr;
        // The setter is looked up by name because a backend need not offer one; a backend without
        // it is skipped and runs its part of the graph unchecked.
        auto *setAbort = reg ? reinterpret_cast<ggml_backend_set_abort_callback_t>(
                                   ggml_backend_reg_get_proc_address(reg, "ggml_backend_set_abort_callback"))
                             : nullptr;
        if (setAbort)
            setAbort(backend, t_graphAbort.callback, t_graphAbort.data);
    }
    // The linker resolves this name to the library's own function; calling the plain name would
    // lead back here.
    return __real_ggml_backend_sched_graph_compute(sched, graph);
}

namespace sovri {

WhisperEngineError::WhisperEngineError(Kind kind, const std::string &message)
    : std::runtime_error(message), m_kind(kind)
{
}

WhisperEngineError::~WhisperEngineError() = default;

namespace {

// A function-local static is built on first use, so logging works even while other static objects
// are still being initialised.
std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or replace it only with logMutex held.
WhisperEngine::LogHandler &logHandler()
{
    static WhisperEngine::LogHandler handler;
    return handler;
}

// Passes a message to the handler or, without one, prints only warnings and errors. The handler
// runs with the lock held and the mutex is not recursive, so it must not call setLogHandler or
// anything that logs through whisper.cpp.
void forwardLog(ggml_log_level level, const char *text, void *)
{
    std::lock_guard lock(logMutex());
    if (logHandler()) {
        logHandler()(static_cast<int>(level), text ? std::string(text) : std::string());
    } else if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR) {
        std::fputs(text, stderr);
    }
}

// Called by both loads and by setLogHandler, so the forwarder is in place before whichever comes
// first; later calls do nothing.
void initialiseLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(forwardLog, nullptr); });
}

// On the cores the rest of the machine leaves free: up to eight for a wide model, up to four for a
// narrower one (below large's and medium's 1024), whose steps over a few seconds of speech are too
// short to share among eight threads: base's 5 s tail took 305-346 ms on four against 400-424 on
// eight, small's 833-862 against 855-978, while large's took 3.8 s on four against 1.9 s.
int defaultThreads(whisper_context *context)
{
    return engineFreeCoreThreads(whisper_model_n_audio_state(context) >= 1024 ? 8 : 4);
}

// The segment times are in hundredths of a second.
double centisecondsToSeconds(int64_t value)
{
    // For example, 150 becomes 1.5 seconds.
    return static_cast<double>(value) / 100.0;
}

// whisper.cpp trusts the file it is given: the counts in a header of another kind (a
// voice-activity model loaded as a speech model, or the reverse) become allocation sizes and loop
// bounds, and it crashes. These checks read the header first and refuse what is not of the kind.
class HeaderReader {
public:
    explicit HeaderReader(const std::string &path) : m_file(path, std::ios::binary) {}

    bool isOpen() const { return m_file.is_open(); }
    // False at the end of the file.
    bool next(std::int32_t &value)
    {
        // Takes four bytes in the machine's byte order. A short read puts the stream in a failed
        // state, so every later read fails too and a truncated header cannot pass.
        return static_cast<bool>(m_file.read(reinterpret_cast<char *>(&value), sizeof value));
    }
    // Both bounds are inclusive, and giving the same bound twice demands an exact value. A value
    // out of range has still been consumed.
    bool within(std::int32_t &value, std::int32_t lowest, std::int32_t highest)
    {
        return next(value) && value >= lowest && value <= highest;
    }
    bool text(std::int32_t length, std::string &value)
    {
        // The length must be checked beforehand: a negative one would turn into an enormous size.
        value.resize(static_cast<std::size_t>(length));
        return static_cast<bool>(m_file.read(value.data(), length));
    }

private:
    std::ifstream m_file;
};

constexpr std::int32_t ggmlMagic = 0x67676d6c; // "ggml"

// The fields are read in file order and && stops at the first bad one, so reordering the
// conditions would test the wrong numbers.
bool isSpeechModelFile(const std::string &path)
{
    HeaderReader header(path);
    std::int32_t magic = 0;
    if (!header.isOpen() || !header.next(magic) || magic != ggmlMagic)
        return false;
    std::int32_t vocabulary, audioContext, audioState, audioHeads, audioLayers, textContext, textState, textHeads,
        textLayers, mels, fileType, filterMels, filterBins;
    // Head counts are at least 1 before they divide. A state of 512 passes with 8 heads and fails
    // with 7. The text state must equal the audio state, and the filter's mel count the model's.
    return header.within(vocabulary, 51864, 60000) && header.within(audioContext, 1, 4096)
        && header.within(audioState, 1, 8192) && header.within(audioHeads, 1, 256) && audioState % audioHeads == 0
        && header.within(audioLayers, 1, 128) && header.within(textContext, 1, 4096)
        && header.within(textState, audioState, audioState) && header.within(textHeads, 1, 256)
        && textState % textHeads == 0 && header.within(textLayers, 1, 128) && header.within(mels, 1, 512)
        && header.within(fileType, 0, 100000) && header.within(filterMels, mels, mels)
        && header.within(filterBins, 1, 4096);
}

bool isVoiceActivityModelFile(const std::string &path)
{
    HeaderReader header(path);
    std::int32_t magic = 0;
    if (!header.isOpen() || !header.next(magic) || magic != ggmlMagic)
        return false;
    std::int32_t typeLength = 0;
    std::string type;
    // The length is limited before the text is read, and the name must be printable ASCII.
    if (!header.within(typeLength, 1, 64) || !header.text(typeLength, type)
        || !std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c <= 0x7e; }))
        return false;
    std::int32_t version, window, context, layers;
    // Three consecutive numbers share one variable because only their range matters here.
    for (int i = 0; i < 3; ++i) {
        if (!header.within(version, 0, 1000))
            return false;
    }
    if (!header.within(window, 1, 65536) || !header.within(context, 0, 65536) || !header.within(layers, 1, 64))
        return false;
    std::int32_t value = 0;
    // The count follows from the layers: 4 layers mean 16 further values, and the limit of 64
    // layers keeps it to 196.
    for (std::int32_t i = 0; i < layers * 3 + 4; ++i) {
        if (!header.within(value, 1, 65536))
            return false;
    }
    return true;
}

// Opens a speech model and never returns null: failure is thrown as loadFailed. The caller owns
// the context and must free it with whisper_free.
whisper_context *openContext(const std::string &modelPath)
{
    if (!isSpeechModelFile(modelPath))
        throw WhisperEngineError(WhisperEngineError::Kind::loadFailed, "the file is not a speech model");
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    whisper_context *context = nullptr;
    // An exception leaves the context null, so it ends in the same error as a load that
    // whisper.cpp refused.
    try {
        context = whisper_init_from_file_with_params(modelPath.c_str(), params);
    } catch (const std::exception &) {
        // An allocation or a buffer the file's sizes asked for failed.
    }
    if (!context)
        throw WhisperEngineError(WhisperEngineError::Kind::loadFailed, "the speech model could not be loaded");
    return context;
}

} // namespace

struct WhisperEngine::Impl {
    // Kept so that transcribe can open the model again when the voice-activity model changes.
    std::string modelPath;
    whisper_context *context = nullptr;
    // whisper_full keeps its results (and the voice-activity bookkeeping) in the context's state.
    std::mutex mutex;
    // The state loads a voice-activity model on first use and keeps it whatever path comes later.
    std::string vadModelInState;

    ~Impl()
    {
        // The context is still null when openContext threw during load.
        if (context)
            whisper_free(context);
    }
};

std::unique_ptr<WhisperEngine> WhisperEngine::load(const std::string &modelPath)
{
    initialiseLogging();
    auto impl = std::make_unique<Impl>();
    impl->modelPath = modelPath;
    impl->context = openContext(modelPath);
    return std::unique_ptr<WhisperEngine>(new WhisperEngine(std::move(impl)));
}

WhisperEngine::WhisperEngine(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
WhisperEngine::~WhisperEngine() = default;

bool WhisperEngine::isMultilingual() const
{
    return whisper_is_multilingual(d->context) != 0;
}

// Accepts only codes of one to three lowercase letters that whisper.cpp lists: "en" passes, while
// "EN", "auto" and "english" do not.
bool WhisperEngine::knowsLanguage(const std::string &code)
{
    if (code.empty() || code.size() > 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return false;
    // whisper_lang_id would log every unknown code as an error.
    for (int id = 0; id <= whisper_lang_max_id(); ++id) {
        const char *known = whisper_lang_str(id);
        if (known && code == known)
            return true;
    }
    return false;
}

WhisperTranscription WhisperEngine::transcribe(const float *samples, std::size_t count,
                                               const WhisperDecodeOptions &options, const AbortCheck &shouldAbort)
{
    // Held until the results are copied out, so calls on one engine run one after another and
    // cannot overwrite each other's segments.
    std::lock_guard lock(d->mutex);
    WhisperTranscription result;

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // Zero or less asks for the default; the number used is reported back in the result.
    params.n_threads = options.threads > 0 ? options.threads : defaultThreads(d->context);
    result.threads = params.n_threads;
    params.translate = options.translate;
    // The parameters hold plain pointers into the options (language, prompt, voice-activity path),
    // which must stay unchanged until whisper_full returns.
    params.language = options.language.c_str();
    // True would make whisper_full return once it had identified the language, without a
    // transcript.
    params.detect_language = false;
    // Keeps the text of an earlier call from prompting this one.
    params.no_context = true;
    params.no_timestamps = options.noTimestamps;
    params.single_segment = options.singleSegment;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.temperature = options.temperature;
    params.temperature_inc = options.temperatureIncrement;
    params.max_tokens = options.maxTokensPerSegment;
    params.suppress_nst = options.suppressNonSpeechTokens;
    // Zero leaves the model's full audio context; 2000 is cut to 1500 and a negative value becomes
    // 0.
    params.audio_ctx = std::clamp(options.audioContext, 0, 1500);
    params.initial_prompt = options.initialPrompt.empty() ? nullptr : options.initialPrompt.c_str();

    // Remembers that the check once said stop: later graph nodes then stop without asking again,
    // and the code after the decode can tell a cancellation from a failure.
    struct AbortState {
        const AbortCheck *check;
        bool aborted = false;
    } abortState{&shouldAbort};
    // It captures nothing so that it converts to a C function pointer; its state comes through the
    // user data.
    params.abort_callback = [](void *data) {
        auto *state = static_cast<AbortState *>(data);
        if (!state->aborted && *state->check && (*state->check)())
            state->aborted = true;
        return state->aborted;
    };
    params.abort_callback_user_data = &abortState;

    struct PinState {
        int target = 0;
    } pin;
    if (options.pinnedTokensPerSecond > 0) {
        const double seconds = static_cast<double>(count) / sampleRate;
        // Rounded to the nearest whole token and at least one: 2.4 s at 3 tokens a second gives 7,
        // and 0.1 s gives 1.
        pin.target = std::max(1, static_cast<int>(seconds * options.pinnedTokensPerSecond + 0.5));
        // Forces the transcript to the target length. Text tokens have ids below end-of-text;
        // special and timestamp tokens lie above it. With a target of 7, the first seven choices
        // can only be text and the next can only be end-of-text, since a logit of minus infinity
        // leaves a token no probability.
        params.logits_filter_callback = [](whisper_context *context, whisper_state *, const whisper_token_data *tokens,
                                           int tokenCount, float *logits, void *data) {
            const int target = static_cast<PinState *>(data)->target;
            const whisper_token endOfText = whisper_token_eot(context);
            const int vocabulary = whisper_n_vocab(context);
            int text = 0;
            for (int i = 0; i < tokenCount; ++i)
                text += tokens[i].id < endOfText ? 1 : 0;
            if (text < target) {
                for (int id = endOfText; id < vocabulary; ++id)
                    logits[id] = -INFINITY;
            } else {
                for (int id = 0; id < vocabulary; ++id) {
                    if (id != endOfText)
                        logits[id] = -INFINITY;
                }
            }
        };
        params.logits_filter_callback_user_data = &pin;
    }

    if (options.vad) {
        // Checked before the context is touched, so a wrong file leaves the engine as it was.
        if (!isVoiceActivityModelFile(options.vad->modelPath))
            throw WhisperEngineError(WhisperEngineError::Kind::loadFailed, "the file is not a voice-activity model");
        if (!d->vadModelInState.empty() && d->vadModelInState != options.vad->modelPath) {
            // A new context is the way to drop the voice-activity model held in the old state. It
            // is opened before the old one is freed, so a failed load throws with the engine still
            // usable, at the price of two models in memory for a moment.
            whisper_context *fresh = openContext(d->modelPath);
            whisper_free(d->context);
            d->context = fresh;
        }
        d->vadModelInState = options.vad->modelPath;
        params.vad = true;
        params.vad_model_path = options.vad->modelPath.c_str();
        params.vad_params.threshold = options.vad->threshold;
        params.vad_params.min_speech_duration_ms = options.vad->minSpeechMilliseconds;
        params.vad_params.min_silence_duration_ms = options.vad->minSilenceMilliseconds;
        // Zero or less means no limit on the length of a speech stretch.
        params.vad_params.max_speech_duration_s =
            options.vad->maxSpeechSeconds > 0 ? options.vad->maxSpeechSeconds : FLT_MAX;
        params.vad_params.speech_pad_ms = options.vad->speechPadMilliseconds;
        params.vad_params.samples_overlap = options.vad->samplesOverlapSeconds;
    }

    // The wait for the mutex may have been long; a call cancelled meanwhile returns here before
    // any encoding.
    if (shouldAbort && shouldAbort()) {
        result.cancelled = true;
        return result;
    }
    const EngineThreadScope threads(params.n_threads);
    // Declared after abortState, so it is destroyed first and the thread never keeps a pointer to
    // a state that is gone.
    const GraphAbortScope graphAbort(params.abort_callback, params.abort_callback_user_data);
    const int status = whisper_full(d->context, params, samples, static_cast<int>(count));
    // Tested before the status, because an aborted decode also returns an error code and would
    // otherwise be thrown as decodeFailed.
    if (abortState.aborted) {
        result.cancelled = true;
        return result;
    }
    if (status != 0)
        throw WhisperEngineError(WhisperEngineError::Kind::decodeFailed,
                                 "the speech could not be decoded (" + std::to_string(status) + ")");

    const int segments = whisper_full_n_segments(d->context);
    for (int i = 0; i < segments; ++i) {
        WhisperSegment segment;
        const char *text = whisper_full_get_segment_text(d->context, i);
        segment.text = text ? text : "";
        segment.startSeconds = centisecondsToSeconds(whisper_full_get_segment_t0(d->context, i));
        segment.endSeconds = centisecondsToSeconds(whisper_full_get_segment_t1(d->context, i));
        segment.noSpeechProbability = whisper_full_get_segment_no_speech_prob(d->context, i);
        const int tokens = whisper_full_n_tokens(d->context, i);
        // Counts text tokens only, by the same end-of-text test as the pinning filter, so
        // timestamps do not add to the total.
        for (int t = 0; t < tokens; ++t)
            result.tokens += whisper_full_get_token_id(d->context, i, t) < whisper_token_eot(d->context) ? 1 : 0;
        result.segments.push_back(std::move(segment));
    }
    const int languageId = whisper_full_lang_id(d->context);
    // A negative id means no language is known, and the result's language keeps its initial value.
    if (languageId >= 0) {
        const char *language = whisper_lang_str(languageId);
        result.language = language ? language : "";
    }
    return result;
}

struct WhisperVoiceActivityDetector::Impl {
    whisper_vad_context *context = nullptr;

    ~Impl()
    {
        if (context)
            whisper_vad_free(context);
    }
};

std::unique_ptr<WhisperVoiceActivityDetector> WhisperVoiceActivityDetector::load(const std::string &modelPath,
                                                                                 int threads)
{
    initialiseLogging();
    whisper_vad_context_params params = whisper_vad_default_context_params();
    // A thread count of zero or less becomes one.
    params.n_threads = std::max(1, threads);
    params.use_gpu = false;
    if (!isVoiceActivityModelFile(modelPath))
        throw WhisperEngineError(WhisperEngineError::Kind::loadFailed, "the file is not a voice-activity model");
    auto impl = std::make_unique<Impl>();
    try {
        impl->context = whisper_vad_init_from_file_with_params(modelPath.c_str(), params);
    } catch (const std::exception &) {
    }
    if (!impl->context)
        throw WhisperEngineError(WhisperEngineError::Kind::loadFailed,
                                 "the voice-activity model could not be loaded");
    return std::unique_ptr<WhisperVoiceActivityDetector>(new WhisperVoiceActivityDetector(std::move(impl)));
}

WhisperVoiceActivityDetector::WhisperVoiceActivityDetector(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

WhisperVoiceActivityDetector::~WhisperVoiceActivityDetector() = default;

// Scores the next piece of a stream. The model's memory carries over from the previous call, so
// pieces must come in order, and reset must come before unrelated audio. No lock is taken here:
// calls on one detector must not overlap.
std::vector<float> WhisperVoiceActivityDetector::process(const float *samples, std::size_t count)
{
    // An empty piece gives no probabilities and leaves the model's memory untouched.
    if (count == 0)
        return {};
    if (!whisper_vad_detect_speech_no_reset(d->context, samples, static_cast<int>(count)))
        throw WhisperEngineError(WhisperEngineError::Kind::decodeFailed, "voice activity could not be detected");
    const float *probabilities = whisper_vad_probs(d->context);
    // Copied because the array belongs to the context and the next detection overwrites it.
    return std::vector<float>(probabilities, probabilities + whisper_vad_n_probs(d->context));
}

void WhisperVoiceActivityDetector::reset()
{
    whisper_vad_reset_state(d->context);
}

std::string WhisperEngine::threadWaitPolicy()
{
    return sovri_engine_wait_policy();
}

void WhisperEngine::setLogHandler(LogHandler handler)
{
    // Installs the forwarder first, so a handler set before any model is loaded also receives the
    // messages of that load. An empty handler brings back printing to stderr.
    initialiseLogging();
    std::lock_guard lock(logMutex());
    logHandler() = std::move(handler);
}

} // namespace sovri
