// Prompt processing and generation speed of our local model runtime and of the llama.cpp facade
// under it, beside a loop that calls llama.cpp directly with the same model, prompt and sampling, so
// that our overhead shows as ratios measured in one run. The runtime loads the model from a models
// folder of its own (the file linked in, else copied) and is timed through its stream of pieces:
// prompt processing until the first piece, generation from the first piece to the last.
//
//   bench_local_generation [model.gguf]
// Without an argument: the first GGUF file under $XDG_DATA_HOME/app.sovri.mac/Models, else a tiny
// generated model (whose figures say little about real models).

#include "intelligence/llama/LlamaEngine.h"
#include "intelligence/local/LlamaLanguageModelRuntime.h"
#include "intelligence/local/LocalModelCache.h"
#include "tests/support/Settle.h"

#include "TestLanguageModel.h"

#include <chat.h>
#include <common.h>
#include <llama.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace sovri;

namespace {

constexpr int generatedTokens = 128;
constexpr int contextSize = 4096;
constexpr int threads = 2;
constexpr std::uint32_t seed = 42;
const QString runtimeModel = QStringLiteral("sovri-bench/model");

const char *systemPrompt = "You polish dictated text. Keep the meaning; fix punctuation and obvious slips.";
const char *userPrompt = "so um I was thinking we could maybe move the meeting to thursday afternoon if that "
                         "works for everyone and then we can go over the quarterly numbers together";

struct Figures {
    int promptTokens = 0;
    int generated = 0;
    double prefillSeconds = 0;
    double decodeSeconds = 0;
};

QString findModel(int argc, char **argv)
{
    if (argc > 1)
        return QString::fromLocal8Bit(argv[1]);
    const QString data = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    QDirIterator it(data + QStringLiteral("/app.sovri.mac/Models"), {QStringLiteral("*.gguf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

Figures runFacade(const std::string &path)
{
    LlamaEngine::LoadOptions load;
    load.contextSize = contextSize;
    load.threads = threads;
    auto engine = LlamaEngine::load(path, load);
    const LlamaPrompt prompt =
        engine->renderChat({{"system", systemPrompt}, {"user", userPrompt}}, {{"enable_thinking", "false"}});
    LlamaEngine::GenerationOptions options;
    options.maxTokens = generatedTokens;
    options.seed = seed;
    const auto result = engine->generate(prompt.tokens, options, [](std::string_view) {});
    return {result.promptTokens, result.generatedTokens, result.prefillSeconds, result.decodeSeconds};
}

// The same work written directly against llama.cpp, as its own examples do.
Figures runBaseline(const std::string &path)
{
    using clock = std::chrono::steady_clock;
    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    llama_model *model = llama_model_load_from_file(path.c_str(), modelParams);
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = contextSize;
    contextParams.n_batch = 512;
    contextParams.n_ubatch = 512;
    contextParams.n_threads = threads;
    contextParams.n_threads_batch = threads;
    contextParams.no_perf = true;
    llama_context *context = llama_init_from_model(model, contextParams);
    const llama_vocab *vocab = llama_model_get_vocab(model);

    auto templates = common_chat_templates_init(model, "");
    common_chat_templates_inputs inputs;
    common_chat_msg system;
    system.role = "system";
    system.content = systemPrompt;
    common_chat_msg user;
    user.role = "user";
    user.content = userPrompt;
    inputs.messages = {system, user};
    inputs.enable_thinking = false;
    inputs.chat_template_kwargs["enable_thinking"] = "false";
    const std::string text = common_chat_templates_apply(templates.get(), inputs).prompt;
    std::vector<llama_token> tokens = common_tokenize(vocab, text, true, true);

    Figures figures;
    figures.promptTokens = static_cast<int>(tokens.size());
    const auto prefillStart = clock::now();
    for (std::size_t offset = 0; offset < tokens.size(); offset += 512) {
        const int count = static_cast<int>(std::min<std::size_t>(512, tokens.size() - offset));
        llama_decode(context, llama_batch_get_one(tokens.data() + offset, count));
    }
    figures.prefillSeconds = std::chrono::duration<double>(clock::now() - prefillStart).count();

    llama_sampler *sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(sampler, llama_sampler_init_temp(0.2f));
    llama_sampler_chain_add(sampler, llama_sampler_init_dist(seed));
    const auto decodeStart = clock::now();
    std::string output;
    for (int i = 0; i < generatedTokens; ++i) {
        llama_token token = llama_sampler_sample(sampler, context, -1);
        if (llama_vocab_is_eog(vocab, token))
            break;
        output += common_token_to_piece(vocab, token, false);
        ++figures.generated;
        if (i + 1 == generatedTokens)
            break;
        llama_decode(context, llama_batch_get_one(&token, 1));
    }
    figures.decodeSeconds = std::chrono::duration<double>(clock::now() - decodeStart).count();
    llama_sampler_free(sampler);
    llama_free(context);
    llama_model_free(model);
    return figures;
}

// A models folder in which the runtime finds `path` as the downloaded file of runtimeModel.
void prepareModelsFolder(const QString &folder, const std::string &path)
{
    const std::filesystem::path target =
        std::filesystem::path(folder.toStdString()) / "models--sovri-bench--model" / "model.gguf";
    std::filesystem::create_directories(target.parent_path());
    std::error_code error;
    std::filesystem::create_hard_link(path, target, error);
    if (error)
        std::filesystem::copy_file(path, target);
    LocalModelCache(folder).writeMarker(runtimeModel);
}

QCoro::Task<Figures> generateThroughRuntime(LlamaLanguageModelRuntime &runtime, int promptTokens)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto make = runtime.makeGenerationStream(QString::fromUtf8(systemPrompt), QString::fromUtf8(userPrompt),
                                             generatedTokens, CancellationToken::none());
    EventStream<QString> stream = co_await std::move(make);
    std::optional<clock::time_point> first;
    clock::time_point last = start;
    int pieces = 0;
    while (true) {
        auto next = stream.next();
        const std::optional<QString> piece = co_await std::move(next);
        if (!piece)
            break;
        last = clock::now();
        if (!first)
            first = last;
        ++pieces;
    }
    Figures figures;
    figures.promptTokens = promptTokens;
    // The first piece closes the prompt processing; the pieces after it are the generation.
    figures.generated = std::max(pieces - 1, 0);
    figures.prefillSeconds = std::chrono::duration<double>(first.value_or(last) - start).count();
    figures.decodeSeconds = std::chrono::duration<double>(last - first.value_or(last)).count();
    co_return figures;
}

void add(Figures &sum, const Figures &f)
{
    sum.promptTokens += f.promptTokens;
    sum.generated += f.generated;
    sum.prefillSeconds += f.prefillSeconds;
    sum.decodeSeconds += f.decodeSeconds;
}

double promptRate(const Figures &f)
{
    return f.prefillSeconds > 0 ? f.promptTokens / f.prefillSeconds : 0.0;
}

double generationRate(const Figures &f)
{
    return f.decodeSeconds > 0 ? f.generated / f.decodeSeconds : 0.0;
}

void print(const char *label, const Figures &f)
{
    std::printf("%-10s prompt %5d tokens %9.1f tok/s   generation %4d tokens %9.1f tok/s\n", label, f.promptTokens,
                promptRate(f), f.generated, generationRate(f));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    llama_log_set([](ggml_log_level, const char *, void *) {}, nullptr);
    LlamaEngine::setLogHandler([](int, std::string_view) {});
    llama_backend_init();

    QTemporaryDir scratch;
    QString model = findModel(argc, argv);
    if (model.isEmpty()) {
        model = scratch.filePath(QStringLiteral("tiny.gguf"));
        TestLanguageModel::write(model.toStdString());
        std::printf("model: tiny generated model (no real model found)\n");
    } else {
        std::printf("model: %s\n", qPrintable(model));
    }
    const std::string path = model.toStdString();

    QTemporaryDir modelsFolder;
    prepareModelsFolder(modelsFolder.path(), path);
    LlamaLanguageModelRuntime::Options options;
    options.contextTokens = contextSize;
    options.threads = threads;
    LlamaLanguageModelRuntime runtime(runtimeModel, modelsFolder.path(), options);
    awaitTask(runtime.load(runtimeModel, CancellationToken::none()));

    // Once each to warm the page cache, then measured in alternation.
    runBaseline(path);
    const int promptTokens = runFacade(path).promptTokens;
    awaitTask(generateThroughRuntime(runtime, promptTokens));
    Figures baseline, facade, ours;
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        add(baseline, runBaseline(path));
        add(facade, runFacade(path));
        add(ours, awaitTask(generateThroughRuntime(runtime, promptTokens)));
    }
    print("llama.cpp", baseline);
    print("facade", facade);
    print("runtime", ours);
    std::printf("ratio facade/llama.cpp:  prompt %.2f, generation %.2f (1.00 = no overhead)\n",
                promptRate(facade) / promptRate(baseline), generationRate(facade) / generationRate(baseline));
    std::printf("ratio runtime/llama.cpp: prompt %.2f, generation %.2f\n", promptRate(ours) / promptRate(baseline),
                generationRate(ours) / generationRate(baseline));
    return 0;
}
