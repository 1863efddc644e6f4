// The local polish of a typical dictation on the default model's shape, through our runtime and
// through a loop that calls llama.cpp directly with the same model, prompt tokens and sampling, so
// that our overhead shows as ratios measured in one run. Both are timed the same way: prompt
// processing until the first piece, generation from the first piece to the last; end-of-generation
// tokens are never sampled, so every answer is exactly `answerTokens` long. The runtime's cold
// figures follow a translation, whose other system prompt leaves no shared state to restore; then
// a second polish of another dictation restores the state of the shared system prompt, beside
// llama.cpp prefilling that dictation in full.
//
//   bench_local_generation [--facade] [--threads N] [--generation-threads N] [--rounds N] [--busy N] [--wait-policy default|passive|spin=N]
//                        [--slice default|microseconds] [model.gguf]
// Without a model: a random-weight model of Qwen3.5-4B's exact shape and Q4_K_M mix, written once
// into the build tree's cache folder. --facade adds our llama.cpp facade on its own (a third copy
// of the model in memory).

#include "core/intelligence/PromptComposer.h"
#include "intelligence/llama/LlamaEngine.h"
#include "intelligence/local/LlamaLanguageModelRuntime.h"
#include "intelligence/local/LocalModelCache.h"
#include "intelligence/local/SuspendAwareTimer.h"
#include "tests/support/Settle.h"
#include "third_party/EngineThreads.h"

#include "Qwen35Shape.h"
#include "EngineLoad.h"
#include "TestQwen35Model.h"

#include <llama.h>

#include <QCoreApplication>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/resource.h>
#include <time.h>

using namespace sovri;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int answerTokens = 60;
// Only the default: main overwrites it from the command line before any engine is made.
int threads = 8;
// Of our runtime's generation; 0: its own choice at each generation. llama.cpp keeps `threads`.
int generationThreads = 0;
// At least 1 after main has read the options, since the series divide by their number of runs and
// `print` reads the first one.
int rounds = 3;
// Given to the sampler of the bare loop, the facade and the runtime alike.
constexpr std::uint32_t seed = 42;
// main builds the folder name "models--sovri-bench--qwen35-4b" by hand to match this identifier,
// so the two have to change together.
const QString runtimeModel = QStringLiteral("sovri-bench/qwen35-4b");
// Bump when the writer's output changes, so that the cached model is written anew.
constexpr int modelRevision = 1;

// One answer's timings. The first token is sampled from the result of prompt processing, so its
// cost belongs to `firstPieceSeconds` and not to the generation.
struct Figures {
    int promptTokens = 0;
    double firstPieceSeconds = 0; // from the request to the first piece
    double generationSeconds = 0; // from the first piece to the last
    double totalSeconds = 0;      // from the request to the end of the answer

    // Counts the whole prompt, even where the runtime restored a part of it from a kept state; 600
    // tokens with a first piece after 3 s give 200 tok/s.
    double promptRate() const { return firstPieceSeconds > 0 ? promptTokens / firstPieceSeconds : 0.0; }
    // 60 pieces have 59 intervals between them: 5.9 s from the first to the last is 10 tok/s. The
    // result is 0 when no time passed, which avoids a division by zero.
    double generationRate() const { return generationSeconds > 0 ? (answerTokens - 1) / generationSeconds : 0.0; }
};

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Kilobytes of the process's resident memory: in all, anonymous and file-backed.
struct Resident {
    long total = 0, anonymous = 0, file = 0;
};

// Tries each line against all three patterns; `sscanf` leaves its target alone when the label
// doesn't match, so a value once found survives the lines after it. Fields that are not found stay
// 0.
Resident residentMemory()
{
    std::ifstream status("/proc/self/status");
    Resident resident;
    std::string line;
    while (std::getline(status, line)) {
        std::sscanf(line.c_str(), "VmRSS: %ld", &resident.total);
        std::sscanf(line.c_str(), "RssAnon: %ld", &resident.anonymous);
        std::sscanf(line.c_str(), "RssFile: %ld", &resident.file);
    }
    return resident;
}

// The threads the runtime's last answer was generated on, from its log line, which goes on to stderr.
int lastAnswerThreads = 0;
// The handler that was installed before ours. main sets it, and `noteAnswerThreads` passes each
// message on to it.
QtMessageHandler defaultMessageHandler = nullptr;

void noteAnswerThreads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The searched text is 10 characters long, so `at + 10` is where the number begins, and the
    // section up to the next space isolates it: "answer on 6 threads" gives 6. Messages without
    // this text leave the last value as it was.
    if (const qsizetype at = message.indexOf(QLatin1String("answer on ")); at >= 0)
        lastAnswerThreads = message.mid(at + 10).section(u' ', 0, 0).toInt();
    defaultMessageHandler(type, context, message);
}

// What choosing the generation's threads costs: wall and CPU microseconds per call, medians.
void printThreadChoiceCost()
{
    std::vector<double> wall, cpu;
    int chosen = 0;
    // An odd number of samples, so that index 10 of the sorted values is the true median.
    for (int i = 0; i < 21; ++i) {
        timespec cpuStart{}, cpuEnd{};
        // The CPU clock is read outside the wall clock's span, so the CPU figure also holds the
        // clock reads and the `push_back` between its two readings. It counts this thread alone.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
        const auto start = Clock::now();
        chosen = engineFreeCoreThreads(threads);
        wall.push_back(seconds(Clock::now() - start) * 1e6);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
        // The nanosecond part may be negative when the second changes in between, and the sum is
        // still right: from 1 s 999,999,000 ns to 2 s 1,000 ns is 1,000,000 - 999,998 = 2 µs.
        cpu.push_back((cpuEnd.tv_sec - cpuStart.tv_sec) * 1e6 + (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e3);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("choosing the generation's threads: %.0f us (%.0f us of CPU) a call, median of 21; it chose %d of %d   "
                "%s\n",
                wall[wall.size() / 2], cpu[cpu.size() / 2], chosen, threads, bench::loadAverage().c_str());
}

// A running count for the whole process since its start, so callers subtract an earlier reading.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// 63 characters, of which `dictation` keeps the first 60.
const QString firstDictation = QStringLiteral("嗯那个我们明天下午三点和产品团队开个会讨论一下新版本的上线计划然后"
                                              "呢请小王把测试报告发给大家我们确认一下时间好的就这样谢谢大家");
// Also longer than 60 characters. It differs from the first dictation from its first character on,
// so the two transcripts have no beginning in common that a kept state could cover.
const QString secondDictation = QStringLiteral("那个灰度发布先推迟到周五吧李总说客户端的埋点还没有验证完压测报告也要"
                                               "重新跑一遍然后复盘会放在下周一上午十点大家看一下排期有没有问题");

// A dictation of 60 Chinese characters with a glossary of 20 entries, as the local composer words it.
IntelligenceRequest dictation(const QString &transcript = firstDictation)
{
    IntelligenceRequest request;
    request.task = IntelligenceTask::polish;
    request.mode = IntelligenceMode::local;
    request.transcript = transcript;
    request.transcript.truncate(60);
    request.context.applicationName = QStringLiteral("Chat");
    request.context.windowTitle = QStringLiteral("产品团队");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'780'000'000);
    // Some phrases are replaced with themselves and others with a different text. Both dictations
    // contain several of the phrases.
    const QList<std::pair<QString, QString>> glossary{
        {u"小王"_qs, u"王晓明"_qs},       {u"上线"_qs, u"上线"_qs},         {u"测试报告"_qs, u"测试报告"_qs},
        {u"k8s"_qs, u"Kubernetes"_qs},    {u"PG"_qs, u"PostgreSQL"_qs},     {u"产品团队"_qs, u"产品团队"_qs},
        {u"新版本"_qs, u"v2.4"_qs},       {u"周会"_qs, u"周例会"_qs},        {u"灰度"_qs, u"灰度发布"_qs},
        {u"看板"_qs, u"Jira 看板"_qs},     {u"李总"_qs, u"李建国"_qs},        {u"客户端"_qs, u"客户端"_qs},
        {u"埋点"_qs, u"数据埋点"_qs},      {u"复盘"_qs, u"复盘会"_qs},        {u"需求文档"_qs, u"PRD"_qs},
        {u"回滚"_qs, u"回滚"_qs},          {u"压测"_qs, u"压力测试"_qs},      {u"飞书"_qs, u"飞书"_qs},
        {u"OKR"_qs, u"OKR"_qs},           {u"排期"_qs, u"排期"_qs}};
    for (const auto &[phrase, replacement] : glossary) {
        // The ids are new at each call, so two requests from `dictation` differ in them even for
        // the same transcript.
        request.dictionary << DictionaryEntry{.id = QUuid::createUuid(),
                                              .phrase = phrase,
                                              .replacement = replacement,
                                              .source = DictionaryEntrySource::manual,
                                              .createdAt = when,
                                              .updatedAt = when,
                                              .useCount = 1};
    }
    return request;
}

// The fixed English of the local prompts (the system prompt and the user prompt's frame), whose
// words a real vocabulary of this size holds whole.
std::string commonText(const PromptComposer &composer)
{
    // Without glossary and transcript the frame of the prompts remains, together with the
    // application name and window title that `dictation` sets. A change in the composer's wording
    // changes this text and, through the fingerprint in the file name, has the model written
    // again.
    IntelligenceRequest frame = dictation();
    frame.dictionary.clear();
    const ComposedPrompts prompts = composer.prompts(frame, QString());
    return (prompts.system + u'\n' + prompts.user).toStdString();
}

// The 32-bit FNV-1a hash, whose multiplication is meant to wrap around. The cast to `unsigned
// char` keeps bytes from 0x80 up from being sign-extended, which would flip the upper bits on
// platforms where `char` is signed.
std::uint32_t fingerprint(const std::string &text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The cached random-weight model, written when missing; other revisions in the folder are removed.
std::filesystem::path cachedModel(const std::filesystem::path &folder, const std::string &common)
{
    char name[96];
    // The name carries the revision and the hash of the common text, so a change in either leads
    // to a new file: revision 1 gives "model-r1-", eight hex digits and ".gguf".
    std::snprintf(name, sizeof name, "model-r%d-%08x.gguf", modelRevision, fingerprint(common));
    const std::filesystem::path path = folder / name;
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(folder);
    // Empties the folder, so it must hold nothing but these models. The file behind an old name
    // stays on disk while the hard link in the runtime's models folder refers to it; main removes
    // that folder later.
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove(entry.path());
    TestQwen35Model::Options options;
    options.commonText = common;
    const auto start = Clock::now();
    TestQwen35Model::write(path.string(), Qwen35Shape::qwen35_4B(), options);
    std::printf("wrote the random-weight Qwen3.5-4B Q4_K_M (%.2f GB) in %.1f s\n",
                std::filesystem::file_size(path) / 1e9, seconds(Clock::now() - start));
    return path;
}

// The bare loop: llama.cpp with the engine's context settings and sampling, fed the prompt tokens
// our runtime renders, timed like the runtime through its pieces.
class BareLoop {
public:
    // Loads a copy of the model of its own, separate from the runtime's, and gathers the tokens
    // that `run` must not sample.
    BareLoop(const std::string &path, int contextTokens)
    {
        llama_model_params modelParams = llama_model_default_params();
        // Keeps the layers' weights off any GPU.
        modelParams.n_gpu_layers = 0;
        m_model = llama_model_load_from_file(path.c_str(), modelParams);
        llama_context_params contextParams = llama_context_default_params();
        contextParams.n_ctx = static_cast<std::uint32_t>(contextTokens);
        // Must not be smaller than the 512-token pieces in which `run` feeds the prompt.
        contextParams.n_batch = 512;
        contextParams.n_ubatch = 512;
        contextParams.n_seq_max = 1;
        contextParams.n_threads = threads;
        contextParams.n_threads_batch = threads;
        contextParams.no_perf = true;
        m_context = llama_init_from_model(m_model, contextParams);
        m_vocab = llama_model_get_vocab(m_model);
        // Collects each token that ends a generation with a bias of minus infinity. Added to its
        // logit, this leaves the token a probability of zero, and the answer can't stop early.
        for (llama_token token = 0; token < llama_vocab_n_tokens(m_vocab); ++token) {
            if (llama_vocab_is_eog(m_vocab, token))
                m_ends.push_back({token, -INFINITY});
        }
    }
    // The context refers to the model, so it has to be freed first.
    ~BareLoop()
    {
        llama_free(m_context);
        llama_model_free(m_model);
    }
    // A copy would free the same context and model a second time.
    BareLoop(const BareLoop &) = delete;
    BareLoop &operator=(const BareLoop &) = delete;

    // Takes the prompt by value because `llama_batch_get_one` wants a pointer to tokens that
    // aren't const.
    Figures run(std::vector<llama_token> prompt)
    {
        Figures figures;
        figures.promptTokens = static_cast<int>(prompt.size());
        const auto start = Clock::now();
        // Forgets the previous run, so the prompt starts at position 0 and is processed in full
        // each time. This falls within the measured time.
        llama_memory_clear(llama_get_memory(m_context), true);
        // A prompt of 1300 tokens goes in as 512, 512 and 276. The logits after the last of these
        // yield the first answer token.
        for (std::size_t offset = 0; offset < prompt.size(); offset += 512) {
            const int count = static_cast<int>(std::min<std::size_t>(512, prompt.size() - offset));
            llama_decode(m_context, llama_batch_get_one(prompt.data() + offset, count));
        }
        // The chain applies its samplers in the order they were added: the bias first, then the
        // temperature, and last the draw that picks the token. It's built anew for each run, so
        // the random sequence starts from `seed` again.
        llama_sampler *sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(sampler, llama_sampler_init_logit_bias(llama_vocab_n_tokens(m_vocab),
                                                                       static_cast<std::int32_t>(m_ends.size()),
                                                                       m_ends.data()));
        llama_sampler_chain_add(sampler, llama_sampler_init_temp(0.2f));
        llama_sampler_chain_add(sampler, llama_sampler_init_dist(seed));
        std::string answer;
        std::optional<Clock::time_point> first;
        Clock::time_point last = start;
        char piece[256];
        for (int i = 0; i < answerTokens; ++i) {
            // Index -1 stands for the last logits of the latest decode, so each sample must follow
            // a decode of the token before it.
            llama_token token = llama_sampler_sample(sampler, m_context, -1);
            // A negative length means that the piece didn't fit the buffer; the `max` below then
            // appends nothing.
            const int length = llama_token_to_piece(m_vocab, token, piece, sizeof piece, 0, false);
            answer.append(piece, static_cast<std::size_t>(std::max(length, 0)));
            last = Clock::now();
            if (!first)
                first = last;
            // The last token needs no decode, as nothing is sampled after it. 60 tokens therefore
            // take 59 decodes in this loop, the same 59 that the generation rate counts.
            if (i + 1 < answerTokens)
                llama_decode(m_context, llama_batch_get_one(&token, 1));
        }
        // Frees the samplers added to the chain too, since the chain owns them.
        llama_sampler_free(sampler);
        figures.firstPieceSeconds = seconds(*first - start);
        figures.generationSeconds = seconds(last - *first);
        // Ends with the last piece, while the runtime's and the facade's totals also include what
        // they do after it.
        figures.totalSeconds = seconds(last - start);
        return figures;
    }

private:
    llama_model *m_model = nullptr;
    llama_context *m_context = nullptr;
    const llama_vocab *m_vocab = nullptr;
    std::vector<llama_logit_bias> m_ends;
};

// The benchmark's runtime keeps its model however long the bare loop takes.
class NeverFiringTimer final : public SuspendAwareTimer {
public:
    // Drops the callback, so nothing that is to happen after an idle time will run during the
    // benchmark.
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void stop() override {}
};

// The prompts are taken by value so that the coroutine has its own copy across its suspensions.
// The runtime is only referred to and must outlive the task.
QCoro::Task<Figures> throughRuntime(LlamaLanguageModelRuntime &runtime, ComposedPrompts prompts, int promptTokens)
{
    // Read before the stream is requested, so rendering and tokenizing the prompt count towards
    // the first piece.
    const auto start = Clock::now();
    auto make = runtime.makeGenerationStream(prompts.system, prompts.user, answerTokens, CancellationToken::none());
    EventStream<QString> stream = co_await std::move(make);
    std::optional<Clock::time_point> first;
    Clock::time_point last = start;
    while (true) {
        auto next = stream.next();
        const std::optional<QString> piece = co_await std::move(next);
        // An empty optional is the end of the stream.
        if (!piece)
            break;
        last = Clock::now();
        if (!first)
            first = last;
    }
    Figures figures;
    figures.promptTokens = promptTokens;
    // Without a single piece, `first` falls back to `last`, which is still `start`: both times
    // become 0 and the rates report 0.
    figures.firstPieceSeconds = seconds(first.value_or(last) - start);
    figures.generationSeconds = seconds(last - first.value_or(last));
    figures.totalSeconds = seconds(Clock::now() - start);
    co_return figures;
}

// Renders the prompt within the measured time, as the runtime does, while the bare loop gets its
// tokens ready-made.
Figures throughFacade(LlamaEngine &engine, const ComposedPrompts &prompts)
{
    const auto start = Clock::now();
    const LlamaPrompt prompt = LlamaLanguageModelRuntime::renderPrompt(engine, prompts.system, prompts.user);
    LlamaEngine::GenerationOptions options = LlamaLanguageModelRuntime::generationOptions(engine, answerTokens);
    // The seed and the suppressed end are set on top of the runtime's own options, so that the
    // sampling follows the bare loop and the answer runs to its full length.
    options.seed = seed;
    options.suppressEndOfGeneration = true;
    std::optional<Clock::time_point> first;
    Clock::time_point last = start;
    engine.generate(prompt.tokens, options, [&](std::string_view) {
        last = Clock::now();
        if (!first)
            first = last;
    });
    Figures figures;
    figures.promptTokens = static_cast<int>(prompt.tokens.size());
    figures.firstPieceSeconds = seconds(first.value_or(last) - start);
    figures.generationSeconds = seconds(last - first.value_or(last));
    figures.totalSeconds = seconds(Clock::now() - start);
    return figures;
}

// The runs of one engine with one prompt. Rates come from summed tokens and summed seconds, so a
// slow run weighs by its duration, unlike in a mean of the single rates.
struct Series {
    const char *label;
    std::vector<Figures> runs;

    // The result's own `promptRate` is valid, because tokens and seconds are both summed. Its
    // `generationRate` is not, since that assumes a single answer; `Series` has its own for this
    // reason.
    Figures sum() const
    {
        Figures total;
        for (const Figures &f : runs) {
            total.promptTokens += f.promptTokens;
            total.firstPieceSeconds += f.firstPieceSeconds;
            total.generationSeconds += f.generationSeconds;
            total.totalSeconds += f.totalSeconds;
        }
        return total;
    }
    double promptRate() const { return sum().promptRate(); }
    double generationRate() const
    {
        const Figures total = sum();
        // Three runs of 60 tokens have 3 * 59 = 177 intervals; over 17.7 s in all that is 10
        // tok/s.
        return total.generationSeconds > 0 ? runs.size() * (answerTokens - 1) / total.generationSeconds : 0.0;
    }
    double meanFirstPiece() const { return sum().firstPieceSeconds / runs.size(); }
    double meanTotal() const { return sum().totalSeconds / runs.size(); }
};

// Needs at least one run. The prompt size is read from the first, as all runs of a series use the
// same prompt.
void print(const Series &series)
{
    std::printf("%-10s prompt %4d tokens %7.1f tok/s   answer %d tokens %6.2f tok/s   first piece %5.2f s   "
                "total %5.2f s\n",
                series.label, series.runs.front().promptTokens, series.promptRate(), answerTokens,
                series.generationRate(), series.meanFirstPiece(), series.meanTotal());
}

} // namespace

int main(int argc, char **argv)
{
    bench::applyWaitPolicy(argc, argv);
    bench::applySlice(argc, argv);
    threads = std::atoi(bench::takeOption(argc, argv, "--threads", "8").c_str());
    generationThreads = std::atoi(bench::takeOption(argc, argv, "--generation-threads", "0").c_str());
    const int busy = std::atoi(bench::takeOption(argc, argv, "--busy", "0").c_str());
    rounds = std::max(1, std::atoi(bench::takeOption(argc, argv, "--rounds", "3").c_str()));
    QCoreApplication app(argc, argv);
    // Flushes at each line end, so progress shows at once even when the output goes to a pipe or a
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Drops llama.cpp's own log, which would otherwise mix with the figures on the terminal.
    llama_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    LlamaEngine::setLogHandler([](int, std::string_view) {});
    llama_backend_init();

    bool withFacade = false;
    std::string given;
    // Whatever is left other than `--facade` is taken as the model's path, and the last one wins.
    // The options with values must therefore be gone from `argv` before this loop.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--facade")
            withFacade = true;
        else
            given = argv[i];
    }
    std::printf("start: %s, %s, %s, %d threads, generation threads %s, %d busy processes\n",
                bench::loadAverage().c_str(), bench::waitPolicyInEffect().c_str(), bench::sliceInEffect().c_str(),
                threads, generationThreads > 0 ? std::to_string(generationThreads).c_str() : "the runtime's choice", busy);
    // Lives until main returns, so the load lasts through all measurements. The `load` in the
    // block further down is a different variable that hides this one.
    const bench::BusyLoad load(busy);
    // Installed before the runtime exists, so that the thread count of its very first answer is
    // caught as well.
    defaultMessageHandler = qInstallMessageHandler(noteAnswerThreads);

    const PromptComposer composer;
    const ComposedPrompts prompts = composer.prompts(dictation(), dictation().transcript);
    const std::filesystem::path cache = SOVRI_BENCH_CACHE_DIR;
    const std::filesystem::path model =
        given.empty() ? cachedModel(cache / "qwen35-4b", commonText(composer)) : std::filesystem::path(given);
    std::printf("model: %s\n", model.c_str());

    // The runtime finds the model as the downloaded file of runtimeModel in a models folder of its own.
    const std::filesystem::path modelsFolder = cache / "runtime-models";
    const std::filesystem::path linked = modelsFolder / "models--sovri-bench--qwen35-4b" / "model.gguf";
    // Creating a hard link fails when its name is taken, so the last run's folder goes first. This
    // removes just a name of the model's data and leaves the cached file in place.
    std::filesystem::remove_all(modelsFolder);
    std::filesystem::create_directories(linked.parent_path());
    // A link takes no second copy on disk but works only within one file system, so a model given
    // on the command line has to lie on the same one as the cache folder.
    std::filesystem::create_hard_link(model, linked);
    LocalModelCache(QString::fromStdString(modelsFolder.string())).writeMarker(runtimeModel);

    LlamaLanguageModelRuntime::Options options;
    options.threads = threads;
    options.generationThreads = generationThreads;
    options.seed = seed;
    options.suppressEndOfGeneration = true;
    // Replaces the runtime's idle timer, so that the model loaded here stays in memory between its
    // answers.
    options.makeIdleTimer = [] { return std::make_unique<NeverFiringTimer>(); };
    LlamaLanguageModelRuntime runtime(runtimeModel, QString::fromStdString(modelsFolder.string()), options);
    const Resident before = residentMemory();
    const auto loadStart = Clock::now();
    awaitTask(runtime.load(runtimeModel, CancellationToken::none()));
    const double loadSeconds = seconds(Clock::now() - loadStart);
    const Resident after = residentMemory();
    // The readings are in kilobytes, hence the division by 1024 for megabytes.
    std::printf("runtime load %.2f s, resident after load %.0f MB (anonymous %.0f MB, file %.0f MB; %.0f MB before)   "
                "%s\n",
                loadSeconds, after.total / 1024.0, after.anonymous / 1024.0, after.file / 1024.0,
                before.total / 1024.0, bench::loadAverage().c_str());

    // The same dictation, glossary and context as in the polish; only the task and the target
    // language differ.
    IntelligenceRequest translation = dictation();
    translation.task = IntelligenceTask::translate;
    translation.targetLanguage = QStringLiteral("English");
    const ComposedPrompts translationPrompts = composer.prompts(translation, translation.transcript);
    // A translation leaves the state of its own system prompt: the polish after it starts cold.
    auto translate = [&] {
        // The lambda is a temporary that lives until the end of this full expression. As
        // `awaitTask` returns only when the coroutine is done, its captures stay valid throughout.
        awaitTask([&]() -> QCoro::Task<> {
            auto make = runtime.makeGenerationStream(translationPrompts.system, translationPrompts.user, 1,
                                                     CancellationToken::none());
            EventStream<QString> stream = co_await std::move(make);
            // Reads the stream to its end, so that the translation is over before the next
            // measurement begins.
            while (true) {
                auto next = stream.next();
                if (!(co_await std::move(next)))
                    break;
            }
        }());
    };
    {
        // The first answer brings back the file pages of the weights read in place, which the load let go.
        const long faultsBefore = minorFaults();
        const auto start = Clock::now();
        translate();
        const double firstSeconds = seconds(Clock::now() - start);
        const Resident first = residentMemory();
        std::printf("runtime's first answer (a translation's 1 token) %.2f s with %ld page faults; resident after it "
                    "%.0f MB (anonymous %.0f MB, file %.0f MB)\n",
                    firstSeconds, minorFaults() - faultsBefore, first.total / 1024.0, first.anonymous / 1024.0,
                    first.file / 1024.0);
    }

    // The prompt tokens exactly as the runtime renders them, from an engine that lives only for that
    // (and to measure the kept state of the shared system prompt) unless the facade is measured too.
    const ComposedPrompts secondPrompts = composer.prompts(dictation(secondDictation), dictation(secondDictation).transcript);
    // Stays null without `--facade`, and the later steps test it for that reason.
    std::unique_ptr<LlamaEngine> facade;
    std::vector<llama_token> promptTokens, secondPromptTokens;
    {
        // The engine belongs to this block: unless it's moved into `facade`, it is freed at the
        // closing brace, before the bare loop loads its copy of the model.
        LlamaEngine::LoadOptions load;
        load.contextSize = LlamaLanguageModelRuntime::defaultContextTokens;
        load.threads = threads;
        auto engine = LlamaEngine::load(model.string(), load);
        const LlamaPrompt rendered = LlamaLanguageModelRuntime::renderPrompt(*engine, prompts.system, prompts.user);
        promptTokens.assign(rendered.tokens.begin(), rendered.tokens.end());
        const LlamaPrompt second =
            LlamaLanguageModelRuntime::renderPrompt(*engine, secondPrompts.system, secondPrompts.user);
        secondPromptTokens.assign(second.tokens.begin(), second.tokens.end());
        // A single token is enough, as the answer doesn't matter here: the generation runs the
        // prompt through the engine, so that the states at the shared beginnings can be kept and
        // measured.
        LlamaEngine::GenerationOptions options = LlamaLanguageModelRuntime::generationOptions(*engine, 1);
        options.sharedPrefixes = LlamaLanguageModelRuntime::sharedPrefixes(*engine, rendered, prompts.user);
        engine->generate(rendered.tokens, options);
        const std::vector<int> kept = engine->keptPrefixes();
        // Only the lengths are computed for the second dictation; its prompt isn't generated from
        // in this block.
        const std::vector<int> secondShared =
            LlamaLanguageModelRuntime::sharedPrefixes(*engine, second, secondPrompts.user);
        // The first kept length is printed as the system message and the last as the system
        // message with the context. With just one kept, both figures are the same.
        std::printf("shared beginnings: system message %d, with the context %d of %zu prompt tokens (second dictation: "
                    "%d, %d of %zu); kept states %.1f MB\n",
                    kept.empty() ? 0 : kept.front(), kept.empty() ? 0 : kept.back(), rendered.tokens.size(),
                    secondShared.empty() ? 0 : secondShared.front(), secondShared.empty() ? 0 : secondShared.back(),
                    second.tokens.size(), double(engine->keptPrefixBytes()) / (1024.0 * 1024.0));
        if (withFacade)
            facade = std::move(engine);
    }
    const auto bareStart = Clock::now();
    BareLoop bare(model.string(), LlamaLanguageModelRuntime::defaultContextTokens);
    std::printf("bare llama.cpp load %.2f s\n", seconds(Clock::now() - bareStart));

    // A series per engine for the first dictation, and two more below for the second one. The
    // labels repeat, since each pair is printed under its own heading.
    Series bareSeries{"llama.cpp", {}}, runtimeSeries{"runtime", {}}, facadeSeries{"facade", {}};
    Series bareSecondSeries{"llama.cpp", {}}, warmSeries{"runtime", {}};
    // Once each to warm up, then in alternation.
    bare.run(promptTokens);
    translate();
    awaitTask(throughRuntime(runtime, prompts, static_cast<int>(promptTokens.size())));
    if (facade)
        throughFacade(*facade, prompts);
    // The order within a round matters: the translation comes right before the cold polish, and
    // the warm polish right after it, so that the state of their shared system prompt is there to
    // restore.
    for (int round = 0; round < rounds; ++round) {
        bareSeries.runs.push_back(bare.run(promptTokens));
        translate();
        runtimeSeries.runs.push_back(awaitTask(throughRuntime(runtime, prompts, static_cast<int>(promptTokens.size()))));
        // Read before the warm polish, whose log line overwrites the value.
        const int coldThreads = lastAnswerThreads;
        warmSeries.runs.push_back(
            awaitTask(throughRuntime(runtime, secondPrompts, static_cast<int>(secondPromptTokens.size()))));
        const int warmThreads = lastAnswerThreads;
        // The same tokens as in the warm polish, but processed from the start, which gives the
        // time that the restored state saves.
        bareSecondSeries.runs.push_back(bare.run(secondPromptTokens));
        if (facade)
            facadeSeries.runs.push_back(throughFacade(*facade, prompts));
        const Figures &b = bareSeries.runs.back();
        const Figures &r = runtimeSeries.runs.back();
        const Figures &w = warmSeries.runs.back();
        const Figures &b2 = bareSecondSeries.runs.back();
        // The ratios are the runtime's rate over llama.cpp's, for the cold polish only; above 1
        // the runtime was faster.
        std::printf("round %d: llama.cpp %.2f + %.2f s, runtime %.2f + %.2f s (first piece + answer), ratios prompt "
                    "%.3f generation %.3f; second polish: llama.cpp %.2f + %.2f s, runtime %.2f + %.2f s; runtime "
                    "answer threads %d, %d (llama.cpp %d)   %s\n",
                    round + 1, b.firstPieceSeconds, b.generationSeconds, r.firstPieceSeconds, r.generationSeconds,
                    r.promptRate() / b.promptRate(), r.generationRate() / b.generationRate(), b2.firstPieceSeconds,
                    b2.generationSeconds, w.firstPieceSeconds, w.generationSeconds, coldThreads, warmThreads, threads,
                    bench::loadAverage().c_str());
    }
    // Run while the busy processes are still there, so the choice is made under the same load as
    // the answers.
    printThreadChoiceCost();
    std::printf("%d threads, %d rounds, context %d, %s\n", threads, rounds,
                LlamaLanguageModelRuntime::defaultContextTokens, bench::loadAverage().c_str());
    std::printf("cold (after a translation):\n");
    print(bareSeries);
    print(runtimeSeries);
    if (facade)
        print(facadeSeries);
    std::printf("ratio runtime/llama.cpp: prompt %.3f, generation %.3f (goal >= 0.97)\n",
                runtimeSeries.promptRate() / bareSeries.promptRate(),
                runtimeSeries.generationRate() / bareSeries.generationRate());
    // Each round's runtime beside the llama.cpp run of the same round: on a machine whose speed drifts
    // from minute to minute, the pairs' median moves less than the ratio of the totals.
    auto roundsMedian = [&](double (Figures::*rate)() const) {
        std::vector<double> ratios;
        // Pairs the runs by index, which works because each round adds exactly one to both series.
        for (std::size_t i = 0; i < runtimeSeries.runs.size(); ++i)
            ratios.push_back((runtimeSeries.runs[i].*rate)() / (bareSeries.runs[i].*rate)());
        std::sort(ratios.begin(), ratios.end());
        // With an even number of rounds this is the upper of the two middle values: for 4 rounds,
        // the third smallest ratio.
        return ratios[ratios.size() / 2];
    };
    std::printf("median of the rounds' own ratios: prompt %.3f, generation %.3f\n", roundsMedian(&Figures::promptRate),
                roundsMedian(&Figures::generationRate));
    // From round to round: how far apart the runtime's slowest and fastest cold answers were.
    auto spread = [](const Series &series) {
        // The start values lie beyond any real rate on the wrong side, so the first run replaces
        // both.
        double fastest = 0, slowest = 1e30;
        for (const Figures &f : series.runs) {
            fastest = std::max(fastest, f.generationRate());
            slowest = std::min(slowest, f.generationRate());
        }
        return std::pair{slowest, fastest};
    };
    const auto [slowest, fastest] = spread(runtimeSeries);
    const auto [bareSlowest, bareFastest] = spread(bareSeries);
    // The distance is given relative to the fastest: 9 and 10 tok/s are 100 * (10 - 9) / 10 = 10 %
    // apart.
    std::printf("cold generation from round to round: runtime %.2f-%.2f tok/s (%.1f %% apart), llama.cpp %.2f-%.2f "
                "tok/s (%.1f %% apart) (goal: runtime within 10 %%)\n",
                slowest, fastest, 100.0 * (fastest - slowest) / fastest, bareSlowest, bareFastest,
                100.0 * (bareFastest - bareSlowest) / bareFastest);
    if (facade)
        std::printf("ratio facade/llama.cpp:  prompt %.3f, generation %.3f\n",
                    facadeSeries.promptRate() / bareSeries.promptRate(),
                    facadeSeries.generationRate() / bareSeries.generationRate());
    std::printf("local polish (%d prompt tokens, %d answer tokens): first piece %.2f s, total %.2f s (goal <= 6 s)\n",
                static_cast<int>(promptTokens.size()), answerTokens, runtimeSeries.meanFirstPiece(),
                runtimeSeries.meanTotal());
    std::printf("second polish, another dictation in the same mode (llama.cpp prefills it all):\n");
    print(bareSecondSeries);
    // The prompt rate in this line divides the full prompt by the shortened wait, so it shows the
    // effect of the restored state and not the speed of processing.
    print(warmSeries);
    // These ratios compare times, with llama.cpp on top, so above 1 again favours the runtime: 3 s
    // against 1 s prints 3.00.
    std::printf("second polish (%d prompt tokens): first piece %.2f s (goal <= 1.5 s), total %.2f s; "
                "llama.cpp/runtime: first piece %.2f, total %.2f\n",
                static_cast<int>(secondPromptTokens.size()), warmSeries.meanFirstPiece(), warmSeries.meanTotal(),
                bareSecondSeries.meanFirstPiece() / warmSeries.meanFirstPiece(),
                bareSecondSeries.meanTotal() / warmSeries.meanTotal());
    return 0;
}
