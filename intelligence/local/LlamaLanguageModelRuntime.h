#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/EventStream.h"
#include "core/async/SerialExecutor.h"
#include "core/contracts/LocalLanguageModelRuntime.h"
#include "intelligence/hub/ModelHubClient.h"
#include "intelligence/llama/LlamaEngine.h"
#include "intelligence/local/DownloadCheckpointWriter.h"
#include "intelligence/local/DownloadProgressThrottle.h"
#include "intelligence/local/LocalModelCache.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sovri {

// Why a running load is being cancelled.
enum class LoadInterruption {
    pause,
    discard,
};

// The on-device language model: the GGUF file the identifier selects ("namespace/name:quantisation")
// is fetched once from the model hub into the models folder, with progress, pause, resume and a
// checkpoint that survives a restart, then loaded by llama.cpp, used for generations and unloaded
// after 300 idle seconds.
//
// Its bookkeeping and the hub client (which needs an event loop and stays on one thread) run on
// the runtime's own thread; callers on any thread with an event loop await it and resume on their
// own thread. Loading a model file and generating run on worker threads of their own.
class LlamaLanguageModelRuntime final : public LocalLanguageModelRuntime {
public:
    // Enough for the longest prompt the composers build (system prompt, context block with 2000
    // characters of nearby text, a glossary of 100 entries, a long transcript) plus 768 tokens of
    // answer, in CJK text at its worst of about two tokens a character.
    static constexpr int defaultContextTokens = 12288;
    static constexpr std::chrono::seconds idleUnloadDelay{300};

    struct Options {
        QUrl hubBaseAddress = ModelHubClient::defaultBaseAddress();
        int contextTokens = defaultContextTokens;
        int threads = 0; // 0: the engine's choice
        int generationThreads = 0; // 0: the engine's choice at each generation
        // Of every generation's sampling; none: a new random seed each time.
        std::optional<std::uint32_t> seed;
        // Called on the generation worker after each piece is handed on, for tests and benchmarks.
        std::function<void()> pieceGenerated;
        // For benchmarks: no end-of-generation token is ever sampled, every answer runs to maxTokens.
        bool suppressEndOfGeneration = false;
        // Called on the runtime's thread; by default a BootTimeTimer.
        std::function<std::unique_ptr<SuspendAwareTimer>()> makeIdleTimer;
    };

    // Never fails: the first status comes from the readiness marker and the checkpoint.
    LlamaLanguageModelRuntime(QString defaultModelIdentifier, QString modelCacheDirectory, Options options);
    LlamaLanguageModelRuntime(QString defaultModelIdentifier, QString modelCacheDirectory);
    // Cancels a running load and generation and waits for the work under way to end: their callers
    // get CancellationError (a generation stream ends with it). Not to be called on the runtime's
    // thread.
    ~LlamaLanguageModelRuntime() override;
    LlamaLanguageModelRuntime(const LlamaLanguageModelRuntime &) = delete;
    LlamaLanguageModelRuntime &operator=(const LlamaLanguageModelRuntime &) = delete;

    // A second load of the same identifier joins the running one; a load of another identifier
    // supersedes it (its callers get CancellationError and change nothing). Cancelling `token`
    // cancels the load for every caller waiting on it. Fails with CancellationError or with
    // SovriError::modelUnavailable carrying the failure's description.
    QCoro::Task<> load(QString modelIdentifier, CancellationToken token) override;
    QCoro::Task<> pauseLoad() override;
    // Throws FileSystemError when a partial file or the checkpoint cannot be deleted.
    QCoro::Task<> discardDownload() override;
    // The whole text exactly as generated, and whether the model ended it or the token limit (or
    // a full context) cut it. Cancelling `token` stops the generation within a token.
    QCoro::Task<LocalGeneration> generate(QString systemPrompt, QString userPrompt, int maxTokens,
                                          CancellationToken token) override;
    QCoro::Task<LocalModelStatus> status() override;

    // The generated text in pieces of whole characters as they come; the stream ends with the
    // generation's error, or CancellationError when it was stopped. A consumer that drops the
    // stream stops the generation. Throws SovriError::modelUnavailable when no model is loaded.
    QCoro::Task<EventStream<QString>> makeGenerationStream(QString systemPrompt, QString userPrompt, int maxTokens,
                                                           CancellationToken token);

    // The chat every generation renders: a system and a user message, thinking switched off.
    static LlamaPrompt renderPrompt(const LlamaEngine &engine, const QString &systemPrompt, const QString &userPrompt);
    // Temperature 0.2 and nothing else; "<|im_end|>" ends a generation too.
    static LlamaEngine::GenerationOptions generationOptions(const LlamaEngine &engine, int maxTokens);
    // The prompt's beginnings that the next generations may share, whose computed states are
    // kept: the system message with the markup that opens the user's (the same for every request
    // of a mode), and that with the user prompt up to the dictated text (the same again for the
    // next dictation into the same window).
    static std::vector<int> sharedPrefixes(const LlamaEngine &engine, const LlamaPrompt &prompt,
                                           const QString &userPrompt);

    const QString &modelCacheDirectory() const { return m_modelCacheDirectory; }

private:
    using Clock = DownloadProgressThrottle::Clock;
    using EngineFuture = QFuture<std::shared_ptr<LlamaEngine>>;
    struct LoadTask {
        CancellationToken token;
        EngineFuture future;
    };
    struct Download;

    // Runs `body` on the runtime's thread and hands its outcome back on the caller's.
    template<typename T> QCoro::Task<T> onOwnThread(std::function<QCoro::Task<T>()> body);

    // Everything below runs on the runtime's thread.
    QCoro::Task<> loadHere(QString modelIdentifier, CancellationToken token);
    // Cancels the running load for `reason` and waits for its end; the task, or null without one.
    QCoro::Task<std::shared_ptr<LoadTask>> interruptLoad(LoadInterruption reason);
    QCoro::Task<> pauseHere();
    QCoro::Task<> discardHere();
    // Set by the generation before its stream ends; read once the stream has ended.
    using StopReasonSlot = std::shared_ptr<GenerationStopReason>;
    EventStream<QString> startGeneration(QString systemPrompt, QString userPrompt, int maxTokens,
                                         CancellationToken token, StopReasonSlot stopReason);
    QCoro::Task<> relayGeneration(std::shared_ptr<LlamaEngine> engine, EventStreamProducer<QString> producer,
                                  QString systemPrompt, QString userPrompt, int maxTokens, CancellationToken token,
                                  StopReasonSlot stopReason);

    // The download and the engine's load, off the bookkeeping; ends `promise` either way.
    QCoro::Task<> runLoad(std::shared_ptr<LoadTask> task, std::shared_ptr<QPromise<std::shared_ptr<LlamaEngine>>> promise,
                          QString modelIdentifier, QUuid generation);
    QCoro::Task<QString> downloadModelFile(const QString &modelIdentifier, const QUuid &generation,
                                           const CancellationToken &token);
    // Waits for the load's end and installs its model; the failure, or null once installed. A
    // cancelled `token` cancels the load.
    struct LoadEnd {
        std::exception_ptr failure;
    };
    QCoro::Task<LoadEnd> installWhenLoaded(std::shared_ptr<LoadTask> task, QString modelIdentifier,
                                                      QUuid generation, CancellationToken token);

    // Applies a report of the current load to the status, then queues the checkpoint.
    void recordProgress(qint64 completedUnitCount, qint64 totalUnitCount, double fractionCompleted,
                        const QString &modelIdentifier, const QUuid &generation);
    // As above without the checkpoint; false when the report is stale.
    bool applyProgress(qint64 completedUnitCount, qint64 totalUnitCount, double fractionCompleted,
                       const QString &modelIdentifier, const QUuid &generation);
    void finishLoad(std::shared_ptr<LlamaEngine> engine, const QString &modelIdentifier, const QUuid &generation);
    void applyRequestedInterruption(const QString &modelIdentifier);
    // Queued on the checkpoint writer; failures are logged there.
    void saveDownloadCheckpoint(const LocalModelStatus &status);
    std::unique_ptr<ModelHubClient> makeRepositoryClient() const;

    void scheduleIdleUnload();
    void cancelIdleUnload();
    void unloadIfIdle(const QString &modelIdentifier, quint64 schedule);

    std::shared_ptr<LlamaEngine> m_engine;
    std::optional<QString> m_loadedModelIdentifier;
    std::optional<QString> m_loadingModelIdentifier;
    std::optional<QUuid> m_loadGeneration;
    std::shared_ptr<LoadTask> m_loadTask;
    // Counts the loads begun, so that a discard can tell whether one began while it waited.
    quint64 m_loadsBegun = 0;
    std::optional<LoadInterruption> m_requestedInterruption;
    std::optional<Clock::time_point> m_lastProgressDate;
    qint64 m_lastProgressBytes = 0;
    LocalModelStatus m_status;
    int m_runningGenerations = 0;
    std::unique_ptr<SuspendAwareTimer> m_idleTimer;
    // Tells a timer's stale firing from the current one.
    quint64 m_idleSchedule = 0;
    // Work under way on the runtime's thread (calls, loads, generations): the destructor runs the
    // thread's events until it has all ended.
    int m_inFlight = 0;

    const QString m_modelCacheDirectory;
    LocalModelCache m_cache;
    // Flushed before the checkpoint is read or removed here.
    DownloadCheckpointWriter m_checkpointWriter;
    const Options m_options;
    // Seen by every worker: set when the runtime goes away.
    CancellationToken m_shutdown;

    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread
    SerialExecutor m_loadExecutor;
    SerialExecutor m_generationExecutor;
};

} // namespace sovri
