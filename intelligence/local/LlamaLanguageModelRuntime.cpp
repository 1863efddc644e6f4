/*
 * Runs a local language model: finds or downloads its file, loads it into an engine, streams
 * generated text and releases the engine after an idle time. Calls from outside hop through
 * onOwnThread to one thread, which keeps the status, the load bookkeeping and the engine pointer,
 * while two executors do the blocking load and the decoding. A load goes from loadHere through
 * runLoad and downloadModelFile to finishLoad, which installs the engine that startGeneration
 * needs. Each new load gets an id, by which steps that resume late can tell whether the state is
 * still theirs.
 */
#include "intelligence/local/LlamaLanguageModelRuntime.h"

#include "core/async/CancellationError.h"
#include "core/async/ThreadResumer.h"
#include "core/intelligence/PromptComposer.h"
#include "core/model/SovriError.h"
#include "core/storage/FileSystemError.h"
#include "intelligence/hub/ModelHubError.h"
#include "intelligence/hub/ModelIdentifier.h"
#include "intelligence/local/BootTimeTimer.h"
#include "intelligence/local/LocalModelStatusTransitions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <coroutine>
#include <type_traits>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(modelCacheLog, "app.sovri.mac.model-cache")
Q_LOGGING_CATEGORY(localModelLog, "app.sovri.mac.local-model")

const QString revision = QStringLiteral("main");

// Resumes the awaiting coroutine in the event loop of the context's thread.
struct ResumeOn {
    QObject *context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) const
    {
        // Queued, so the coroutine continues from the event loop and not inside this call. The
        // context must still exist and its loop must still run, or the coroutine stays suspended.
        QMetaObject::invokeMethod(context, [caller] { caller.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Resumes the awaiting coroutine on the thread that made the resumer.
struct ResumeThrough {
    ThreadResumer *resumer;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) const { resumer->resume(caller); }
    void await_resume() const noexcept {}
};

// Counts a piece of work on the runtime's thread for as long as it lives.
class InFlight {
public:
    // The count is a plain int, so this object is made and destroyed on the runtime's thread. In a
    // coroutine's frame it lives across suspensions, which is how the runtime's destructor knows
    // of work that is waiting.
    explicit InFlight(int &count) : m_count(count) { ++m_count; }
    ~InFlight() { --m_count; }
    // A copy would lower the count a second time for a single increment.
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

private:
    int &m_count;
};

// A load can end as cancelled in two ways, by a CancellationError or by an engine error of kind
// cancelled, and neither may be shown as a failure. The pointer must not be null, as
// std::rethrow_exception needs an exception to throw.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (const LlamaEngineError &failure) {
        return failure.kind() == LlamaEngineError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// The text the user sees for a failed load.
QString describe(const std::exception_ptr &error)
{
    // Handlers are tried in order, so the specific types stand before std::exception; behind it, a
    // type derived from it would lose its own text.
    try {
        std::rethrow_exception(error);
    } catch (const ModelHubError &failure) {
        return failure.description();
    } catch (const FileSystemError &failure) {
        return failure.description();
    } catch (const SovriError &failure) {
        return failure.errorDescription();
    } catch (const LlamaEngineError &) {
        return QCoreApplication::translate("Localizable", "本地模型文件无法加载");
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QCoreApplication::translate("Localizable", "本地模型文件无法加载");
    }
}

// The engine's failures of a generation, in the user's words.
SovriError generationFailure(const LlamaEngineError &failure)
{
    switch (failure.kind()) {
    case LlamaEngineError::Kind::contextOverflow:
        return SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "输入内容过长，超出了本地模型的上下文"));
    case LlamaEngineError::Kind::missingChatTemplate:
        return SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "本地模型缺少对话模板"));
    case LlamaEngineError::Kind::templateFailed:
        return SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "本地模型的对话模板无法使用"));
    // These kinds share the general text after the switch. With no default label, a compiler can
    // warn when a new kind is added and not handled.
    case LlamaEngineError::Kind::loadFailed:
    case LlamaEngineError::Kind::cancelled:
    case LlamaEngineError::Kind::decodeFailed:
        break;
    }
    return SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "本地模型生成失败"));
}

} // namespace

// The progress of one download: reports pass the throttle on the runtime's thread; one held back
// is delivered when it falls due, or when the download ends.
struct LlamaLanguageModelRuntime::Download {
    DownloadProgressThrottle throttle;
    // Started when a report is held back. It is made in a coroutine on the runtime's thread, and
    // so fires in that thread's event loop.
    QTimer due;
};

LlamaLanguageModelRuntime::LlamaLanguageModelRuntime(QString defaultModelIdentifier, QString modelCacheDirectory)
    : LlamaLanguageModelRuntime(std::move(defaultModelIdentifier), std::move(modelCacheDirectory), Options{})
{
}

LlamaLanguageModelRuntime::LlamaLanguageModelRuntime(QString defaultModelIdentifier, QString modelCacheDirectory,
                                                     Options options)
    : m_modelCacheDirectory(std::move(modelCacheDirectory)),
      m_cache(m_modelCacheDirectory),
      m_checkpointWriter([this](const DownloadCheckpoint &checkpoint) {
          // A failed write is logged and goes no further, so it cannot end the download whose
          // progress it records.
          try {
              m_cache.saveCheckpoint(checkpoint);
          } catch (const FileSystemError &error) {
              qCCritical(modelCacheLog, "Model download checkpoint could not be saved: %s",
                         qUtf8Printable(error.description()));
          } catch (const std::exception &error) {
              qCCritical(modelCacheLog, "Model download checkpoint could not be saved: %s", error.what());
          }
      }),
      m_options(std::move(options)),
      m_loadExecutor(QStringLiteral("local-model-load")),
      m_generationExecutor(QStringLiteral("local-model-generate"))
{
    // Before the thread starts, nothing else can see the fields.
    m_status = LocalModelStatusTransitions::initial(defaultModelIdentifier, m_cache.isModelReady(defaultModelIdentifier),
                                                    m_cache.readCheckpoint());
    m_thread.setObjectName(QStringLiteral("local-model"));
    // Made without a parent, since an object with a parent cannot be moved to another thread.
    // Calls for the runtime's thread are posted to it, and the destructor deletes it there.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

// Must not run on the runtime's own thread: a blocking queued call to the current thread
// deadlocks.
LlamaLanguageModelRuntime::~LlamaLanguageModelRuntime()
{
    // The shared token comes first, so that calls arriving from now on start nothing. The load's
    // token is then cancelled on the runtime's thread, because m_loadTask may be read only there.
    m_shutdown.cancel();
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            if (m_loadTask)
                m_loadTask->token.cancel();
        },
        Qt::BlockingQueuedConnection);
    // The work under way resumes on the runtime's thread as it ends, soon: the workers poll
    // m_shutdown and the hub's replies abort on the load's token. Left unrun, its frames (and the
    // engine they hold) would never be freed and its callers would wait forever. The thread's own
    // loop runs it: a loop nested in a queued call would not see the resumptions queued behind
    // that call, and would wait for ever.
    for (;;) {
        // The count is read on the thread that changes it, so it needs no lock. The blocking call
        // also keeps the reference to this local valid.
        int remaining = 0;
        QMetaObject::invokeMethod(m_context, [this, &remaining] { remaining = m_inFlight; },
                                  Qt::BlockingQueuedConnection);
        if (remaining == 0)
            break;
        // Gives the workers time between two looks at the count. The loop has no time limit: work
        // that did not react to the tokens would hold the destructor here.
        QThread::msleep(1);
    }
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            // Destroyed on the runtime's thread, where scheduleIdleUnload made it.
            m_idleTimer.reset();
            delete m_context;
            // Nothing queued behind this runs any more.
            m_thread.quit();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    // The members are destroyed after this body, so the thread that uses them must have ended
    // first.
    m_thread.wait();
}

// Runs body on the runtime's thread and brings its result or exception back to the caller's
// thread. A call already on the runtime's thread runs body directly. Any other call hops over,
// stores the outcome in its own frame and hops back before it returns or throws. So status()
// called from the GUI thread copies m_status on the runtime's thread, yet its caller resumes on
// the GUI thread.
template<typename T> QCoro::Task<T> LlamaLanguageModelRuntime::onOwnThread(std::function<QCoro::Task<T>()> body)
{
    if (QThread::currentThread() == &m_thread) {
        auto running = body();
        co_return co_await std::move(running);
    }
    // Made before the hop, because it resumes the coroutine on the thread that made it.
    ThreadResumer back;
    const ResumeOn there{m_context};
    co_await there;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    // An optional cannot hold void, so bool takes its place there and stays empty. For other types
    // the optional spares T a default constructor.
    std::optional<Stored> value;
    std::exception_ptr error;
    {
        // Lives in this inner scope only, so that the count drops on the runtime's thread and
        // before the hop back. Held longer, it would be lowered on the caller's thread, perhaps
        // after the runtime's end.
        const InFlight counted(m_inFlight);
        try {
            // A call that arrives while the runtime closes starts nothing.
            m_shutdown.throwIfCancelled();
            // body is a by-value parameter and so lives in this frame. That is needed: a lambda
            // that is itself a coroutine reads its captures from the closure, which must outlast
            // the run.
            auto running = body();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
            } else {
                value.emplace(co_await std::move(running));
            }
        } catch (...) {
            // Kept for later, since the caller is to see it on its own thread and co_await is not
            // allowed inside a handler.
            error = std::current_exception();
        }
    }
    // From here on the runtime may be gone: nothing below touches it.
    const ResumeThrough home{&back};
    co_await home;
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*value);
}

QCoro::Task<LocalModelStatus> LlamaLanguageModelRuntime::status()
{
    // The std::function type is spelt out here and in the calls below, because T of onOwnThread
    // cannot be deduced from a bare lambda.
    std::function<QCoro::Task<LocalModelStatus>()> read = [this]() -> QCoro::Task<LocalModelStatus> {
        // QCoro moves from an lvalue handed to co_return: hand it a copy.
        LocalModelStatus copy = m_status;
        co_return copy;
    };
    auto call = onOwnThread(std::move(read));
    co_return co_await std::move(call);
}

QCoro::Task<> LlamaLanguageModelRuntime::load(QString modelIdentifier, CancellationToken token)
{
    std::function<QCoro::Task<>()> body = [this, modelIdentifier, token] { return loadHere(modelIdentifier, token); };
    auto call = onOwnThread(std::move(body));
    co_await std::move(call);
}

// Returns after the running load has ended and the paused state was flushed, not as soon as the
// cancellation is asked for.
QCoro::Task<> LlamaLanguageModelRuntime::pauseLoad()
{
    std::function<QCoro::Task<>()> body = [this] { return pauseHere(); };
    auto call = onOwnThread(std::move(body));
    co_await std::move(call);
}

QCoro::Task<> LlamaLanguageModelRuntime::discardDownload()
{
    std::function<QCoro::Task<>()> body = [this] { return discardHere(); };
    auto call = onOwnThread(std::move(body));
    co_await std::move(call);
}

// Starts the same kind of stream as makeGenerationStream and joins its pieces into one text. Only
// the start goes through onOwnThread, so collecting the pieces does not keep the runtime's thread
// busy.
QCoro::Task<LocalGeneration> LlamaLanguageModelRuntime::generate(QString systemPrompt, QString userPrompt,
                                                                 int maxTokens, CancellationToken token)
{
    // Shared with the generation worker, which may outlive this frame when the caller gives up.
    // The worker writes to it only when the token limit cut the answer, so the value set here
    // stands for a normal end.
    auto stopReason = std::make_shared<GenerationStopReason>(GenerationStopReason::endOfAnswer);
    std::function<QCoro::Task<EventStream<QString>>()> body =
        [this, systemPrompt, userPrompt, maxTokens, token, stopReason]() -> QCoro::Task<EventStream<QString>> {
        co_return startGeneration(systemPrompt, userPrompt, maxTokens, token, stopReason);
    };
    auto make = onOwnThread(std::move(body));
    EventStream<QString> stream = co_await std::move(make);
    LocalGeneration generation;
    while (true) {
        auto next = stream.next(token);
        std::optional<QString> piece = co_await std::move(next);
        if (!piece)
            break;
        generation.text += *piece;
    }
    // The stream's normal end comes after the generation set the reason.
    generation.stopReason = *stopReason;
    co_return generation;
}

QCoro::Task<EventStream<QString>> LlamaLanguageModelRuntime::makeGenerationStream(QString systemPrompt,
                                                                                  QString userPrompt, int maxTokens,
                                                                                  CancellationToken token)
{
    std::function<QCoro::Task<EventStream<QString>>()> body =
        [this, systemPrompt, userPrompt, maxTokens, token]() -> QCoro::Task<EventStream<QString>> {
        // No slot is passed, so a reader of this stream is not told whether the token limit cut
        // the answer.
        co_return startGeneration(systemPrompt, userPrompt, maxTokens, token, nullptr);
    };
    auto call = onOwnThread(std::move(body));
    co_return co_await std::move(call);
}

// ---- Loading ----

QCoro::Task<> LlamaLanguageModelRuntime::loadHere(QString modelIdentifier, CancellationToken token)
{
    // Three cases follow: the model is loaded already and only its idle time starts again; the
    // same model is being loaded and this call waits for that load; or a new load replaces what
    // was there. The timer is stopped first, so that an unload already queued cannot release the
    // engine in between.
    cancelIdleUnload();
    if (m_loadedModelIdentifier == modelIdentifier && m_engine) {
        scheduleIdleUnload();
        co_return;
    }

    if (m_loadingModelIdentifier == modelIdentifier && m_loadGeneration && m_loadTask) {
        // Join the running load. A joining caller changes no status.
        auto joining = installWhenLoaded(m_loadTask, modelIdentifier, *m_loadGeneration, token);
        const LoadEnd end = co_await std::move(joining);
        const std::exception_ptr failure = end.failure;
        if (!failure)
            co_return;
        if (isCancellation(failure))
            throw CancellationError();
        // The same failure as the caller who started the load sees.
        throw SovriError::modelUnavailable(describe(failure));
    }

    // A load of another model is told to stop, but its end is not awaited. When its steps resume
    // they find a different m_loadGeneration and leave the new state alone.
    if (m_loadTask)
        m_loadTask->token.cancel();
    // A pause or discard asked of the previous load must not be applied to this one.
    m_requestedInterruption.reset();
    // The runtime lets go of the old engine before the new file is read, so as not to hold two
    // models itself. A generation under way has its own shared pointer and can still finish with
    // the old engine.
    m_engine.reset();
    m_loadedModelIdentifier.reset();
    m_loadingModelIdentifier = modelIdentifier;
    // Lets discardHere notice a load that began while it was waiting.
    ++m_loadsBegun;
    // The model's name alone is not enough. When A is loaded, then B, then A again, late steps of
    // the first load carry the right name but the wrong id, and are turned away.
    const QUuid generation = QUuid::createUuid();
    m_loadGeneration = generation;

    // Saves still pending must reach the file before it is read, or the new load would begin with
    // older figures.
    m_checkpointWriter.flush();
    std::optional<DownloadCheckpoint> checkpoint = m_cache.readCheckpoint();
    // A checkpoint of another model says nothing about this download.
    if (checkpoint && checkpoint->modelIdentifier != modelIdentifier)
        checkpoint.reset();
    m_status = LocalModelStatusTransitions::loadBegins(modelIdentifier, checkpoint);
    // The first progress report is measured from here: its elapsed time starts now, and its
    // earlier byte count is the one the new status begins with.
    m_lastProgressDate = Clock::now();
    m_lastProgressBytes = m_status.downloadedBytes;

    // The task exists from here on, so that a pause arriving before it runs still finds it.
    auto promise = std::make_shared<QPromise<std::shared_ptr<LlamaEngine>>>();
    promise->start();
    // The load has a token of its own, so that a pause or a newer load can cancel it without
    // touching the caller's token. installWhenLoaded links the two in the other direction.
    auto task = std::make_shared<LoadTask>(LoadTask{CancellationToken(), promise->future()});
    m_loadTask = task;
    // Not awaited: the coroutine runs at once up to its first suspension, then goes on by itself
    // and reports through the promise. It may even have finished when this call returns, which the
    // future allows for.
    runLoad(task, promise, modelIdentifier, generation);

    auto waiting = installWhenLoaded(task, modelIdentifier, generation, token);
    const LoadEnd end = co_await std::move(waiting);
    const std::exception_ptr failure = end.failure;
    if (!failure)
        co_return;
    // A cancellation is no failure. The status becomes paused or discarded, and only while this
    // load is still the current one; pauseHere or a newer load may have dealt with the state
    // already.
    if (isCancellation(failure)) {
        // A runtime that closes keeps the download's last checkpoint as it stands.
        if (m_loadGeneration == generation && !m_shutdown.isCancelled())
            applyRequestedInterruption(modelIdentifier);
        throw CancellationError();
    }
    // The failure of a load that has been replaced must not overwrite the status of its successor,
    // so its caller sees a cancellation.
    if (m_loadGeneration != generation)
        throw CancellationError();
    const QString description = describe(failure);
    // Cleared so that the next call for this model starts a new load and does not join the failed
    // one.
    m_loadingModelIdentifier.reset();
    m_loadGeneration.reset();
    m_loadTask.reset();
    m_status = LocalModelStatusTransitions::failed(modelIdentifier, description);
    throw SovriError::modelUnavailable(description);
}

// Waits for a load and installs its engine, for the caller who started it and for those who
// joined. The first to resume installs it; the others find it in place in finishLoad. A failure is
// returned as a value and not thrown, so that each caller decides what it means for the status.
QCoro::Task<LlamaLanguageModelRuntime::LoadEnd> LlamaLanguageModelRuntime::installWhenLoaded(
    std::shared_ptr<LoadTask> task, QString modelIdentifier, QUuid generation, CancellationToken token)
{
    LoadEnd end;
    try {
        // Each waiter's token reaches the shared load. If two callers wait for one load and one of
        // them cancels before it ends, the load stops and both see a cancellation.
        CancellationRegistration forward = token.onCancel([loadToken = task->token] { loadToken.cancel(); });
        // A copy, so that several waiters can each await the same result.
        EngineFuture future = task->future;
        std::shared_ptr<LlamaEngine> engine = co_await future;
        forward.reset();
        // The caller may have cancelled between the load's end and this resumption; it must not
        // install the engine then.
        token.throwIfCancelled();
        finishLoad(std::move(engine), modelIdentifier, generation);
    } catch (...) {
        end.failure = std::current_exception();
    }
    // Whatever became of the load, its waiters see the runtime close as a cancellation.
    if (end.failure && m_shutdown.isCancelled())
        end.failure = std::make_exception_ptr(CancellationError());
    co_return end;
}

QCoro::Task<> LlamaLanguageModelRuntime::runLoad(std::shared_ptr<LoadTask> task,
                                                 std::shared_ptr<QPromise<std::shared_ptr<LlamaEngine>>> promise,
                                                 QString modelIdentifier, QUuid generation)
{
    const InFlight counted(m_inFlight);
    const CancellationToken token = task->token;
    // Success and failure both end at promise->finish() below. An exception that escaped instead
    // would leave the waiters suspended and the destructor waiting for them.
    try {
        auto downloading = downloadModelFile(modelIdentifier, generation, token);
        const QString path = co_await std::move(downloading);
        // A cancellation can arrive while the coroutine is suspended, so the tokens are looked at
        // again before the costly step begins.
        token.throwIfCancelled();
        m_shutdown.throwIfCancelled();

        LlamaEngine::LoadOptions options;
        options.contextSize = m_options.contextTokens;
        options.threads = m_options.threads;
        options.generationThreads = m_options.generationThreads;
        // Copied here, so that the worker does not reach into the runtime's fields from another
        // thread.
        const CancellationToken shutdown = m_shutdown;
        auto loadFile = [path, options, token, shutdown]() -> std::shared_ptr<LlamaEngine> {
            // The engine polls this while it reads the file: a pause stops a load of gigabytes.
            auto keepGoing = [&token, &shutdown](float) { return !token.isCancelled() && !shutdown.isCancelled(); };
            return LlamaEngine::load(path.toStdString(), options, keepGoing);
        };
        // Reading the file blocks for its whole length. On the executor it leaves the runtime's
        // thread free to answer status and pause calls meanwhile.
        auto loading = m_loadExecutor.run(std::move(loadFile), token);
        std::shared_ptr<LlamaEngine> engine = co_await std::move(loading);
        token.throwIfCancelled();
        promise->addResult(std::move(engine));
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

// Yields the local path of the model's file, from the cache if it is ready there, otherwise by
// listing the repository, choosing one file and downloading it. The parameters are references and
// must outlive every suspension; they do, because runLoad holds the values in its frame and awaits
// this coroutine to its end.
QCoro::Task<QString> LlamaLanguageModelRuntime::downloadModelFile(const QString &modelIdentifier,
                                                                  const QUuid &generation,
                                                                  const CancellationToken &token)
{
    const std::optional<ModelIdentifier> identifier = ModelIdentifier::parse(modelIdentifier);
    if (!identifier)
        throw ModelHubError::invalidIdentifier(modelIdentifier);
    // A model that loaded before and whose file is still there loads without the hub, offline too,
    // and leaves no checkpoint: nothing is downloaded.
    if (m_cache.isModelReady(modelIdentifier)) {
        const QString path = m_cache.modelFile(modelIdentifier);
        const qint64 size = QFileInfo(path).size();
        // Shows the file as complete in one step. It calls applyProgress and not recordProgress,
        // since the latter would save a checkpoint.
        applyProgress(size, size, 1.0, modelIdentifier, generation);
        co_return path;
    }
    const std::unique_ptr<ModelHubClient> client = makeRepositoryClient();
    const QString repository = identifier->repository();

    auto listing = client->listFiles(repository, revision, token);
    const QList<ModelHubFile> files = co_await std::move(listing);
    QStringList paths;
    for (const ModelHubFile &file : files)
        paths.append(file.path);
    const QString selectedPath = identifier->selectFile(paths);
    // The download needs the whole listing entry and not just its path, so the selected path is
    // looked up again.
    const auto selected = std::find_if(files.cbegin(), files.cend(),
                                       [&](const ModelHubFile &file) { return file.path == selectedPath; });
    if (selectedPath.isEmpty() || selected == files.cend()) {
        throw ModelHubError(ModelHubError::Kind::noMatchingFile,
                            QCoreApplication::translate("Localizable", "模型仓库中没有 %1 的 GGUF 文件").arg(identifier->quantisation.isEmpty()
                                                                          ? repository
                                                                          : identifier->quantisation));
    }
    const ModelHubFile file = *selected;

    // Lives in this frame: the client calls the handler only while the download below runs.
    Download download;
    download.due.setSingleShot(true);
    // Used by the timer and once more at the end of the download. takeHeld empties the slot, so
    // one report is not delivered twice, and with nothing held this does nothing.
    auto deliverHeld = [this, &download, modelIdentifier, generation] {
        if (const auto held = download.throttle.takeHeld(Clock::now()))
            recordProgress(held->completedBytes, held->totalBytes, held->fraction, modelIdentifier, generation);
    };
    // The timer is also the receiver, so the connection ends together with the object that the
    // lambda refers to.
    QObject::connect(&download.due, &QTimer::timeout, &download.due, deliverHeld);
    ModelHubClient::ProgressHandler progress = [this, &download, modelIdentifier, generation](const ModelHubProgress &report) {
        const DownloadProgressThrottle::Report offered{report.completedBytes, report.totalBytes, report.fraction};
        const auto now = Clock::now();
        if (download.throttle.offer(offered, now)) {
            // The report that passed has cleared the held one, so the timer has nothing left to
            // deliver.
            download.due.stop();
            recordProgress(report.completedBytes, report.totalBytes, report.fraction, modelIdentifier, generation);
        } else if (!download.due.isActive()) {
            // Say a report passes at 0 ms and others arrive at 100 and 180 ms. The one at 100
            // starts the timer with 150 ms, the one at 180 only replaces the held report, and at
            // about 250 ms the figures from 180 are delivered. Restarting the timer for each
            // report is not needed, as the due time does not move.
            download.due.start(download.throttle.heldDueIn(now));
        }
    };

    // Kept and rethrown below, so that success, failure and cancellation alike pass through the
    // delivery of the held report.
    std::exception_ptr failure;
    try {
        auto fetching = client->download(repository, revision, {file}, std::move(progress), token);
        co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // The last figures reach the status and the checkpoint before a pause is applied.
    download.due.stop();
    deliverHeld();
    if (failure)
        std::rethrow_exception(failure);
    const QString path = client->localPath(repository, file.path);
    if (path.isEmpty())
        throw ModelHubError(ModelHubError::Kind::unsafePath, QCoreApplication::translate("Localizable", "模型仓库含有不安全的文件路径"));
    co_return path;
}

std::unique_ptr<ModelHubClient> LlamaLanguageModelRuntime::makeRepositoryClient() const
{
    return std::make_unique<ModelHubClient>(m_options.hubBaseAddress, m_modelCacheDirectory);
}

void LlamaLanguageModelRuntime::recordProgress(qint64 completedUnitCount, qint64 totalUnitCount,
                                               double fractionCompleted, const QString &modelIdentifier,
                                               const QUuid &generation)
{
    // Saved only when the report was applied, so that a replaced load cannot write its figures
    // over those of the current one.
    if (applyProgress(completedUnitCount, totalUnitCount, fractionCompleted, modelIdentifier, generation))
        saveDownloadCheckpoint(m_status);
}

bool LlamaLanguageModelRuntime::applyProgress(qint64 completedUnitCount, qint64 totalUnitCount,
                                              double fractionCompleted, const QString &modelIdentifier,
                                              const QUuid &generation)
{
    // Returns false and changes nothing unless both the name and the id belong to the current
    // load. After a pause or discard has cleared them, late reports end here too.
    if (!m_loadingModelIdentifier || *m_loadingModelIdentifier != modelIdentifier)
        return false;
    if (!m_loadGeneration || *m_loadGeneration != generation)
        return false;
    const auto now = Clock::now();
    std::optional<double> elapsed;
    // Without an earlier time the interval stays empty, which is not the same as zero seconds.
    if (m_lastProgressDate)
        elapsed = std::chrono::duration<double>(now - *m_lastProgressDate).count();
    const LocalModelStatusTransitions::ProgressReport report{completedUnitCount, totalUnitCount, fractionCompleted};
    // Uses the previous time and byte count, so both are replaced only after this call.
    m_status = LocalModelStatusTransitions::progress(m_status, modelIdentifier, report, elapsed, m_lastProgressBytes);
    m_lastProgressDate = now;
    // Taken from the new status and not from the report, so that the next report is compared with
    // the figure the status holds.
    m_lastProgressBytes = m_status.downloadedBytes;
    return true;
}

void LlamaLanguageModelRuntime::finishLoad(std::shared_ptr<LlamaEngine> engine, const QString &modelIdentifier,
                                           const QUuid &generation)
{
    m_shutdown.throwIfCancelled();
    // Another waiter of the same load was quicker. With three callers on one load, one installs
    // the engine and two return here.
    if (m_loadedModelIdentifier == modelIdentifier && m_engine) {
        scheduleIdleUnload();
        return;
    }
    // A newer load, a pause or a discard has taken over since this engine was read. It is not
    // installed, and the load ends as a cancellation.
    if (m_loadingModelIdentifier != modelIdentifier || m_loadGeneration != generation)
        throw CancellationError();
    m_engine = std::move(engine);
    m_loadedModelIdentifier = modelIdentifier;
    m_loadingModelIdentifier.reset();
    m_loadGeneration.reset();
    m_loadTask.reset();
    try {
        // The engine works without the marker, so a failed write is logged and does not fail the
        // load.
        m_cache.writeMarker(modelIdentifier);
    } catch (const FileSystemError &error) {
        qCCritical(modelCacheLog, "Model loaded; cache marker could not be saved: %s", qUtf8Printable(error.description()));
    }
    m_status = LocalModelStatusTransitions::loaded(modelIdentifier);
    m_requestedInterruption.reset();
    m_lastProgressDate.reset();
    m_lastProgressBytes = 0;
    try {
        // Flushed first, because a save still pending could otherwise write the checkpoint again
        // after its removal.
        m_checkpointWriter.flush();
        m_cache.removeCheckpoint();
    } catch (const FileSystemError &) {
        // Overwritten by the next load's progress, and ignored at start while the marker exists.
    }
    // A model prepared but never used is released too.
    scheduleIdleUnload();
}

void LlamaLanguageModelRuntime::saveDownloadCheckpoint(const LocalModelStatus &status)
{
    m_checkpointWriter.save(LocalModelStatusTransitions::checkpoint(status));
}

void LlamaLanguageModelRuntime::applyRequestedInterruption(const QString &modelIdentifier)
{
    // Taken out as it is read, so that one request acts once. Without a reason, as when the
    // caller's own token ended the load, the load counts as paused and its progress is kept.
    const std::optional<LoadInterruption> reason = std::exchange(m_requestedInterruption, std::nullopt);
    m_loadingModelIdentifier.reset();
    m_loadGeneration.reset();
    m_loadTask.reset();
    m_lastProgressDate.reset();
    m_lastProgressBytes = m_status.downloadedBytes;
    // No checkpoint is saved in this case, and removing the files is left to discardHere.
    if (reason == LoadInterruption::discard) {
        m_status = LocalModelStatusTransitions::discarded(modelIdentifier);
        return;
    }
    m_status = LocalModelStatusTransitions::paused(m_status);
    saveDownloadCheckpoint(m_status);
}

// Cancels the running load and waits until it has ended. Returns the task it stopped, or null when
// none was running, so that the caller can compare it with m_loadTask and see whether the load's
// own handler has already cleared up.
QCoro::Task<std::shared_ptr<LlamaLanguageModelRuntime::LoadTask>> LlamaLanguageModelRuntime::interruptLoad(
    LoadInterruption reason)
{
    // Held in a local copy, since m_loadTask may be reset or replaced during the wait.
    const std::shared_ptr<LoadTask> task = m_loadTask;
    if (!task)
        co_return std::shared_ptr<LoadTask>();
    // Set before the cancellation, because loadHere may resume first and reads the reason when it
    // does.
    m_requestedInterruption = reason;
    task->token.cancel();
    try {
        EngineFuture future = task->future;
        co_await future;
    } catch (...) {
        // The outcome belongs to the load's own callers.
    }
    co_return task;
}

QCoro::Task<> LlamaLanguageModelRuntime::pauseHere()
{
    auto interrupting = interruptLoad(LoadInterruption::pause);
    if (const std::shared_ptr<LoadTask> task = co_await std::move(interrupting)) {
        // The load's own error handling may have applied the interruption already.
        if (m_loadTask == task)
            applyRequestedInterruption(m_status.modelIdentifier);
    } else if (m_status.state == LocalModelState::downloading || m_status.state == LocalModelState::loading) {
        // The status still shows a load although no task exists. With nothing to cancel, only the
        // status and the checkpoint change.
        m_status = LocalModelStatusTransitions::paused(m_status);
        saveDownloadCheckpoint(m_status);
    }
    // A pause that returned is on disk: it survives a restart that follows at once.
    m_checkpointWriter.flush();
}

QCoro::Task<> LlamaLanguageModelRuntime::discardHere()
{
    // If the count is 4 here and a new load raises it to 5 during the wait, this discard stops
    // below and leaves the new load's files alone.
    const quint64 loadsBefore = m_loadsBegun;
    auto interrupting = interruptLoad(LoadInterruption::discard);
    co_await std::move(interrupting);
    // A load begun while this one waited came after the discard: its files and its bookkeeping
    // are its own.
    if (m_loadsBegun != loadsBefore)
        co_return;
    // A save still pending could bring the checkpoint back after the files are removed, so it is
    // written out first.
    m_checkpointWriter.flush();
    m_cache.removeDownloadArtifacts();
    // The load's own handler may not have run yet. Once these are cleared it finds no matching id
    // and leaves the discarded status as it is.
    m_loadingModelIdentifier.reset();
    m_loadGeneration.reset();
    m_loadTask.reset();
    m_requestedInterruption.reset();
    m_lastProgressDate.reset();
    m_lastProgressBytes = 0;
    m_status = LocalModelStatusTransitions::discarded(m_status.modelIdentifier);
}

// ---- Generation ----

LlamaPrompt LlamaLanguageModelRuntime::renderPrompt(const LlamaEngine &engine, const QString &systemPrompt,
                                                    const QString &userPrompt)
{
    // The order matters: sharedPrefixes takes the second content start as the beginning of the
    // user's text.
    const std::vector<LlamaChatMessage> messages{{"system", systemPrompt.toStdString()},
                                                 {"user", userPrompt.toStdString()}};
    return engine.renderChat(messages, {{"enable_thinking", "false"}});
}

LlamaEngine::GenerationOptions LlamaLanguageModelRuntime::generationOptions(const LlamaEngine &engine, int maxTokens)
{
    LlamaEngine::GenerationOptions options;
    options.maxTokens = maxTokens;
    options.temperature = 0.2f;
    // A negative id is skipped, so a model without this token simply gets no extra end token.
    if (const std::int32_t end = engine.specialTokenId("<|im_end|>"); end >= 0)
        options.extraEndTokens.push_back(end);
    return options;
}

// Gives the lengths, in tokens, of the beginnings that later prompts may have in common with this
// one: up to the user's text, and up to the end of the dictation heading. If the user's text
// starts at token 40 and the part through the heading takes 25 tokens, the result is 40 and 65.
std::vector<int> LlamaLanguageModelRuntime::sharedPrefixes(const LlamaEngine &engine, const LlamaPrompt &prompt,
                                                          const QString &userPrompt)
{
    std::vector<int> prefixes;
    // Without a second content start the place of the user's text is unknown, so no prefix is
    // offered.
    if (prompt.contentStarts.size() < 2)
        return prefixes;
    const int userStart = static_cast<int>(prompt.contentStarts[1]);
    prefixes.push_back(userStart);
    // The last heading: a dictated text that holds one only shortens what is shared.
    const qsizetype heading = userPrompt.lastIndexOf(PromptComposer::dictationHeading());
    if (heading >= 0) {
        // The cut lies just behind the heading, so the dictated text that follows is left out.
        const QString context = userPrompt.left(heading + PromptComposer::dictationHeading().size());
        prefixes.push_back(userStart + static_cast<int>(engine.tokenize(context.toStdString(), false, false).size()));
    }
    return prefixes;
}

EventStream<QString> LlamaLanguageModelRuntime::startGeneration(QString systemPrompt, QString userPrompt,
                                                                int maxTokens, CancellationToken token,
                                                                StopReasonSlot stopReason)
{
    // A generation does not load the model itself: load must have finished, and an idle unload
    // since then also ends here.
    if (!m_engine)
        throw SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "本地模型尚未加载"));
    cancelIdleUnload();
    // Raised before the work starts and lowered in relayGeneration. While it is above zero, the
    // engine is not unloaded as idle.
    ++m_runningGenerations;
    auto [stream, producer] = EventStream<QString>::make(EventStreamBuffering::unbounded());
    // Not awaited, so the stream can be returned while the answer is still being made. The engine
    // is passed as a shared pointer, which keeps it alive even if a new load resets m_engine.
    relayGeneration(m_engine, std::move(producer), std::move(systemPrompt), std::move(userPrompt), maxTokens,
                    std::move(token), std::move(stopReason));
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
}

QCoro::Task<> LlamaLanguageModelRuntime::relayGeneration(std::shared_ptr<LlamaEngine> engine,
                                                         EventStreamProducer<QString> producer, QString systemPrompt,
                                                         QString userPrompt, int maxTokens, CancellationToken token,
                                                         StopReasonSlot stopReason)
{
    const InFlight counted(m_inFlight);
    // These copies are made on the runtime's thread, so that the worker does not read the fields
    // itself.
    const CancellationToken shutdown = m_shutdown;
    const std::optional<std::uint32_t> seed = m_options.seed;
    const std::function<void()> pieceGenerated = m_options.pieceGenerated;
    const bool suppressEnd = m_options.suppressEndOfGeneration;
    // Prefill and decoding run on the generation worker; pieces go straight into the stream.
    auto run = [engine, producer, systemPrompt, userPrompt, maxTokens, token, shutdown, seed, pieceGenerated,
                stopReason, suppressEnd] {
        bool consumerGone = false;
        auto sink = [&producer, &consumerGone, &pieceGenerated](std::string_view piece) {
            const QString text = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
            // The sink cannot stop the engine directly. It sets a flag, which the stop function
            // below reports at the engine's next poll.
            if (producer.push(text) == EventStreamPush::terminated)
                consumerGone = true;
            if (pieceGenerated)
                pieceGenerated();
        };
        auto stop = [&] { return consumerGone || token.isCancelled() || shutdown.isCancelled(); };
        LlamaGenerationResult result;
        try {
            // The prompt's tokens are needed for the check that follows. With a context of 4096
            // and 1000 tokens for the answer, a prompt of 3096 tokens passes and one of 3097 is
            // refused. The sum is taken in 64 bits, so that a large limit cannot overflow it.
            const LlamaPrompt prompt = renderPrompt(*engine, systemPrompt, userPrompt);
            // The engine stops at a full context as if the answer had ended: an answer that may
            // not fit is refused rather than cut off.
            if (qint64(prompt.tokens.size()) + maxTokens > engine->contextSize())
                throw LlamaEngineError(LlamaEngineError::Kind::contextOverflow, "the answer may not fit the context");
            LlamaEngine::GenerationOptions options = generationOptions(*engine, maxTokens);
            if (seed)
                options.seed = *seed;
            options.suppressEndOfGeneration = suppressEnd;
            options.sharedPrefixes = sharedPrefixes(*engine, prompt, userPrompt);
            result = engine->generate(prompt.tokens, options, sink, stop);
            qCDebug(localModelLog,
                    "Prompt of %d tokens, %d restored, answer on %d threads; kept states of shared beginnings: %.1f MB",
                    result.promptTokens, result.restoredPrefixTokens, result.generationThreads,
                    double(engine->keptPrefixBytes()) / 1e6);
        } catch (const LlamaEngineError &failure) {
            throw generationFailure(failure);
        }
        // A stopped run can also return normally with part of an answer. It becomes an exception,
        // so that the part is not taken for the whole.
        if (result.cancelled)
            throw CancellationError();
        // Without an end of sequence the model did not end its answer: the limit cut it.
        if (stopReason && !result.reachedEndOfSequence)
            *stopReason = GenerationStopReason::tokenLimit;
    };
    std::exception_ptr outcome;
    try {
        auto generating = m_generationExecutor.run(std::move(run), token);
        co_await std::move(generating);
    } catch (...) {
        outcome = std::current_exception();
    }
    // Reached after success and failure alike, as the exception was caught above. A missed
    // decrement would keep the engine from ever being unloaded as idle.
    --m_runningGenerations;
    // Armed before the consumer sees the end, so that the unload counts from the end.
    scheduleIdleUnload();
    // The outcome is null after a normal end; otherwise it carries the exception for the stream's
    // consumer.
    producer.finish(outcome);
}

// ---- Idle unload ----

void LlamaLanguageModelRuntime::scheduleIdleUnload()
{
    // Clears any earlier schedule, so calling this repeatedly restarts the delay and does not add
    // a second unload.
    cancelIdleUnload();
    // Only a loaded model that no generation is using can be idle, and not while the runtime closes.
    if (m_shutdown.isCancelled() || !m_engine || !m_loadedModelIdentifier || m_runningGenerations > 0)
        return;
    // Made at first use, on the runtime's thread, and kept for later schedules.
    if (!m_idleTimer)
        m_idleTimer = m_options.makeIdleTimer ? m_options.makeIdleTimer() : std::make_unique<BootTimeTimer>();
    const quint64 schedule = m_idleSchedule;
    const QString modelIdentifier = *m_loadedModelIdentifier;
    QObject *context = m_context;
    m_idleTimer->start(idleUnloadDelay, [this, context, modelIdentifier, schedule] {
        // The callback only posts to the runtime's thread, where the engine and the status may be
        // changed. Something else can run between the timer's end and the posted call, so the
        // schedule number travels with it.
        QMetaObject::invokeMethod(
            context, [this, modelIdentifier, schedule] { unloadIfIdle(modelIdentifier, schedule); },
            Qt::QueuedConnection);
    });
}

void LlamaLanguageModelRuntime::cancelIdleUnload()
{
    // Stopping the timer does not take back a call that is already queued. If the timer of
    // schedule 7 has fired and a generation then raises the number to 8, the queued call still
    // carries 7 and unloadIfIdle ignores it.
    ++m_idleSchedule;
    if (m_idleTimer)
        m_idleTimer->stop();
}

void LlamaLanguageModelRuntime::unloadIfIdle(const QString &modelIdentifier, quint64 schedule)
{
    if (schedule != m_idleSchedule || m_loadedModelIdentifier != modelIdentifier || m_runningGenerations > 0)
        return;
    // modelIdentifier must not refer to the string inside m_loadedModelIdentifier, which is
    // cleared before the name is used for the status. The lambda that calls this passes its own
    // copy.
    m_engine.reset();
    m_loadedModelIdentifier.reset();
    m_status = LocalModelStatusTransitions::idleUnloaded(modelIdentifier);
}

} // namespace sovri
