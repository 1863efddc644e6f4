/*
 * Drives the llama-based model runtime through its whole life: download, load, generation, idle
 * release and shutdown. It works with tiny generated models, a hub served on the loopback
 * interface and a clock moved by hand, so no test depends on the network or on waiting out five
 * minutes. Each test, and each data row, gets a fresh folder, hub and clock from init; makeRuntime
 * joins them into a runtime that the test owns and destroys before cleanup. Scripted behaviours of
 * the hub hold a download at 50000 bytes, which gives pause, discard, replacement and closing a
 * fixed point to act on. Results are read from the tasks' errors, the status, the files left in
 * the folder and the requests the hub has recorded.
 */
#include "core/async/CancellationError.h"
#include "core/intelligence/PipelineIntelligenceService.h"
#include "core/model/SovriError.h"
#include "intelligence/local/Local.h"
#include "tests/support/LoopbackHub.h"
#include "tests/support/Settle.h"

#include "TestLanguageModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// The names on disk below are written out rather than taken from LocalModelCache, so a change in
// its naming shows up here as a failure. They follow from the repository and the tag and have to
// change with them.
const QString repository = QStringLiteral("sovri-test/tiny-GGUF");
const QString model = repository + QStringLiteral(":Q4_K_M");
const QString otherModel = repository + QStringLiteral(":Q8_0");
const QString modelFile = QStringLiteral("tiny-Q4_K_M.gguf");
const QString otherModelFile = QStringLiteral("tiny-Q8_0.gguf");
const QString marker = QStringLiteral(".sovri-test--tiny-GGUF-Q4_K_M.ready");
const QString otherMarker = QStringLiteral(".sovri-test--tiny-GGUF-Q8_0.ready");
const QString checkpointFile = QStringLiteral(".sovri-model-download.json");
const QString repositoryFolder = QStringLiteral("models--sovri-test--tiny-GGUF/");

// A clock the test moves by hand, and the timers that run on it.
class ManualClock {
public:
    // Enters itself in the clock's list as a bare pointer and leaves it on destruction, so a timer
    // must not outlive its clock.
    class Timer final : public SuspendAwareTimer {
    public:
        explicit Timer(ManualClock &clock) : m_clock(clock)
        {
            std::lock_guard lock(m_clock.m_mutex);
            m_clock.m_timers.push_back(this);
        }
        ~Timer() override
        {
            std::lock_guard lock(m_clock.m_mutex);
            std::erase(m_clock.m_timers, this);
        }
        // A second start replaces the pending one: each timer has a single deadline and callback,
        // counted from the clock's present time.
        void start(std::chrono::milliseconds delay, std::function<void()> fired) override
        {
            std::lock_guard lock(m_clock.m_mutex);
            m_deadline = m_clock.m_now + delay;
            m_fired = std::move(fired);
        }
        void stop() override
        {
            std::lock_guard lock(m_clock.m_mutex);
            // An empty callback is what marks a timer as stopped; advance passes over it whatever
            // its deadline. A callback that advance has already taken out is not reached by this.
            m_fired = nullptr;
        }

    private:
        friend class ManualClock;
        ManualClock &m_clock;
        std::chrono::milliseconds m_deadline{0};
        std::function<void()> m_fired;
    };

    // Works in two steps: it collects the due callbacks under the lock, then runs them on the
    // caller's thread without it. A callback may start or stop a timer, which takes the same
    // non-recursive mutex and would deadlock if it were still held.
    void advance(std::chrono::milliseconds by)
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(m_mutex);
            m_now += by;
            for (Timer *timer : m_timers) {
                // The deadline itself counts as due: a 300 s timer started at 0 fires when the
                // clock reaches 300 s. Taking the callback out means one start fires at most once.
                if (timer->m_fired && timer->m_deadline <= m_now)
                    due.push_back(std::exchange(timer->m_fired, nullptr));
            }
        }
        for (auto &fired : due)
            fired();
    }

private:
    std::mutex m_mutex;
    std::chrono::milliseconds m_now{0};
    // Not owned; the entries are valid because the timers add and remove themselves.
    std::vector<Timer *> m_timers;
};

// Never fires; counts the starts made while `closing` is set.
class ClosingWatchTimer final : public SuspendAwareTimer {
public:
    // Keeps references only, so both flags must outlive the runtime that owns this timer. They are
    // atomic because the runtime may start its timer on a thread other than the test's.
    ClosingWatchTimer(const std::atomic<bool> &closing, std::atomic<int> &startedWhileClosing)
        : m_closing(closing), m_startedWhileClosing(startedWhileClosing)
    {
    }
    void start(std::chrono::milliseconds, std::function<void()>) override
    {
        if (m_closing)
            ++m_startedWhileClosing;
    }
    void stop() override {}

private:
    const std::atomic<bool> &m_closing;
    std::atomic<int> &m_startedWhileClosing;
};

// The task's end (null on success), or none when it has not ended within five seconds.
template<typename T> std::optional<std::exception_ptr> endWithinFiveSeconds(QCoro::Task<T> task)
{
    // Three outcomes have to be told apart: an empty optional means still running, one that holds
    // a null pointer means success, and one that holds an exception means failure.
    auto end = std::make_shared<std::optional<std::exception_ptr>>();
    // The lambda captures nothing and takes what it needs by value. Parameters are kept in the
    // coroutine's frame, while captures would be lost with the lambda object when this function
    // returns.
    auto watch = [](QCoro::Task<T> watched, std::shared_ptr<std::optional<std::exception_ptr>> into) -> QCoro::Task<> {
        try {
            co_await std::move(watched);
            *into = nullptr;
        } catch (...) {
            *into = std::current_exception();
        }
    };
    // Left running when it does not end: it owns all it touches.
    watch(std::move(task), end);
    // qWaitFor processes events while it waits, which a task needs if it is to resume on this
    // thread.
    if (!QTest::qWaitFor([&] { return end->has_value(); }, 5000))
        return std::nullopt;
    return *end;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which differs from the model bodies it is compared
    // with.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray tinyModel(std::uint32_t seed, bool withChatTemplate = true)
{
    // The generator writes to a path, but the hub serves bytes, so the file is read back before
    // its scratch folder disappears.
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("model.gguf"));
    TestLanguageModel::Options options;
    options.seed = seed;
    options.withChatTemplate = withChatTemplate;
    TestLanguageModel::write(path.toStdString(), options);
    return readAll(path);
}

QStringList filesUnder(const QString &folder)
{
    QStringList names;
    // Without QDir::Hidden the markers and the checkpoint, whose names start with a dot, would be
    // missing from the list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // Sorted, so that the expected lists do not depend on the order of the folder. The dot sorts
    // before letters, which puts a marker ahead of the models-- paths.
    names.sort();
    return names;
}

// The text of a SovriError::modelUnavailable, or a note of what else the outcome was.
QString unavailableReason(const std::exception_ptr &error)
{
    // An unexpected success becomes a text as well, so a comparison with the expected message
    // fails and shows what happened.
    if (!error)
        return QStringLiteral("(no error)");
    try {
        // An exception_ptr can only be examined by type through rethrowing it.
        std::rethrow_exception(error);
    } catch (const SovriError &failure) {
        return failure.kind() == SovriError::Kind::modelUnavailable ? failure.reason() : failure.kindName();
    } catch (const std::exception &failure) {
        return QStringLiteral("(other: %1)").arg(QString::fromUtf8(failure.what()));
    }
}

// The log lines written while `body` runs.
QStringList capturingMessages(const std::function<void()> &body)
{
    // Static because Qt's message handler is a plain function pointer and the lambda below cannot
    // capture anything. For the same reason only one capture can be active at a time.
    static std::mutex mutex;
    static QStringList *captured = nullptr;
    QStringList messages;
    {
        std::lock_guard lock(mutex);
        // The target is set before the handler is installed, so the first line logged is already
        // kept.
        captured = &messages;
    }
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        // Worker threads log as well, so appending needs the lock.
        std::lock_guard lock(mutex);
        if (captured)
            captured->append(text);
    });
    body();
    qInstallMessageHandler(previous);
    std::lock_guard lock(mutex);
    // Cleared before the list goes out of scope, for a thread that may still be inside the
    // handler.
    captured = nullptr;
    return messages;
}

} // namespace

namespace QTest {
template<> char *toString(const LocalModelStatus &status)
{
    // QtTest releases the string with delete[], which is what qstrdup's allocation calls for. The
    // specialisation has to stand before the first QCOMPARE of two statuses, which would otherwise
    // use the general template.
    return qstrdup(json::encodeDocument(status).constData());
}
} // namespace QTest

class LocalModelRuntimeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Built once and shared by the tests, which only read them. The seeds make the bodies
        // differ, so a file on disk can be matched to the model it came from.
        m_model = tinyModel(1);
        m_otherModel = tinyModel(2);
        m_templateless = tinyModel(3, false);
        // The tests stop downloads at 50000 bytes, which has to fall well inside the file.
        QVERIFY(m_model.size() > 100000);
        QVERIFY(m_model != m_otherModel);
    }

    void init()
    {
        // Runs before each data row too, so no row sees files or requests of the one before.
        m_folder = std::make_unique<QTemporaryDir>();
        m_hub = std::make_unique<LoopbackHub>();
        m_hub->addFile(modelFile, m_model, true);
        m_hub->addFile(otherModelFile, m_otherModel, true);
        // The model without a chat template is offered as Q2_K; it can be loaded but not prompted.
        m_hub->addFile(QStringLiteral("tiny-Q2_K.gguf"), m_templateless, true);
        m_hub->addFile(QStringLiteral("README.md"), "A tiny model.\n", false);
        // Replaces the clock of the previous test, whose runtimes, and with them their timers, are
        // gone by now.
        m_clock = std::make_unique<ManualClock>();
    }

    void cleanup()
    {
        m_hub.reset();
        m_folder.reset();
    }

    void throttle_data()
    {
        // The three lists run in parallel: entry i is one report, with its time, its byte count
        // and whether it may pass.
        QTest::addColumn<QList<qint64>>("times");   // milliseconds
        QTest::addColumn<QList<qint64>>("bytes");   // completed, of 10 MiB
        QTest::addColumn<QList<bool>>("passed");
        const qint64 mib = 1024 * 1024;
        // The 250 ms count from the last report that passed: 249 is too early, 250 passes, and 300
        // is only 50 ms after that.
        QTest::newRow("first passes, then 250 ms") << QList<qint64>{0, 100, 249, 250, 300}
                                                  << QList<qint64>{10, 20, 30, 40, 50}
                                                  << QList<bool>{true, false, false, true, false};
        // Time alone: a fast network brings no more writes than a slow one.
        QTest::newRow("bytes alone never") << QList<qint64>{0, 10, 20, 30}
                                           << QList<qint64>{0, mib - 1, mib, mib + 10}
                                           << QList<bool>{true, false, false, false};
        QTest::newRow("100 MB/s") << QList<qint64>{0, 50, 100, 150, 200, 250, 260}
                                  << QList<qint64>{0, 5 * mib / 2, 5 * mib, 15 * mib / 2, 8 * mib, 9 * mib, 9 * mib + 1}
                                  << QList<bool>{true, false, false, false, false, true, false};
        // One millisecond after the first report this would be held back, but a report with all
        // bytes done passes at any time.
        QTest::newRow("completion always") << QList<qint64>{0, 1} << QList<qint64>{0, 10 * mib}
                                           << QList<bool>{true, true};
    }

    void throttle()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<qint64>, bytes);
        QFETCH(QList<bool>, passed);
        DownloadProgressThrottle throttle;
        // The time is handed in with each offer, so the test adds offsets to one starting point
        // and never sleeps.
        const auto start = DownloadProgressThrottle::Clock::now();
        const qint64 total = 10 * 1024 * 1024;
        for (qsizetype i = 0; i < times.size(); ++i) {
            const DownloadProgressThrottle::Report report{bytes[i], total, double(bytes[i]) / double(total)};
            QCOMPARE(throttle.offer(report, start + std::chrono::milliseconds(times[i])), passed[i]);
        }
        // What was held back is still there to be delivered, and is the latest.
        if (!passed.last()) {
            // In the "bytes alone never" row three reports are held in turn, and taking yields the
            // last, mib + 10. Taking empties the throttle.
            QVERIFY(throttle.holds());
            QCOMPARE(throttle.takeHeld(start)->completedBytes, bytes.last());
            QVERIFY(!throttle.holds());
        }
    }

    void initialStatus_data()
    {
        QTest::addColumn<bool>("withMarker");
        QTest::addColumn<bool>("withModelFile");
        QTest::addColumn<bool>("withCheckpoint");
        QTest::addColumn<int>("state");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << false << false << false << int(LocalModelState::ready) << 0.0
                                 << "首次使用时下载约 3.03 GB 的本地模型";
        // The checkpoint is present as well: a marker with its model file takes precedence over
        // it.
        QTest::newRow("marker and file") << true << true << true << int(LocalModelState::ready) << 1.0
                                         << "模型已缓存在本机，使用时加载";
        // A marker whose model file is gone promises nothing.
        QTest::newRow("marker without file") << true << false << false << int(LocalModelState::ready) << 0.0
                                             << "首次使用时下载约 3.03 GB 的本地模型";
        // The checkpoint written by the test holds 100 of 400 bytes, hence 0.25.
        QTest::newRow("checkpoint") << false << false << true << int(LocalModelState::paused) << 0.25
                                    << "本地模型下载已暂停，可继续下载";
    }

    void initialStatus()
    {
        QFETCH(bool, withMarker);
        QFETCH(bool, withModelFile);
        QFETCH(bool, withCheckpoint);
        QFETCH(int, state);
        QFETCH(double, progress);
        QFETCH(QString, message);
        // The folder is prepared before the runtime is made, as a restarted program would find it.
        LocalModelCache cache(m_folder->path());
        if (withMarker)
            cache.writeMarker(model);
        if (withModelFile) {
            QDir().mkpath(m_folder->filePath(repositoryFolder));
            QFile file(m_folder->filePath(repositoryFolder + modelFile));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(m_model);
        }
        if (withCheckpoint)
            cache.saveCheckpoint(DownloadCheckpoint{model, 0.25, 100, 400});
        // The temporary runtime lives to the end of the full expression, so it is still there
        // while its status is awaited.
        const LocalModelStatus status = awaitTask(makeRuntime()->status());
        QCOMPARE(int(status.state), state);
        QCOMPARE(status.modelIdentifier, model);
        QCOMPARE(status.progress, progress);
        QCOMPARE(status.message, message);
    }

    void downloadsAndLoads()
    {
        // The hub holds the body twice, so that each phase of the status can be seen in turn.
        m_hub->script(modelFile, {LoopbackHub::Behaviour::holdAfter, 50000});
        auto runtime = makeRuntime();
        auto loading = runtime->load(model, CancellationToken::none());
        QVERIFY(waitForStatus(*runtime, [](const LocalModelStatus &status) { return status.downloadedBytes == 50000; }));
        const LocalModelStatus downloading = awaitTask(runtime->status());
        QCOMPARE(downloading.state, LocalModelState::downloading);
        // Truncated like the message: 50000 of 150000 bytes, for instance, would read 33%.
        const int percent = int(50000.0 * 100.0 / double(m_model.size()));
        QCOMPARE(downloading.message, QStringLiteral("正在下载本地模型 · %1%").arg(percent));

        m_hub->sendHeld();
        // Waits for any state other than downloading, so a failed load ends the wait at once and
        // shows in the comparison below.
        QVERIFY(waitForStatus(*runtime, [](const LocalModelStatus &status) {
            return status.state != LocalModelState::downloading;
        }));
        const LocalModelStatus fetched = awaitTask(runtime->status());
        // With the last byte in, the status moves on to loading although the hub has not yet ended
        // the response.
        QCOMPARE(fetched.state, LocalModelState::loading);
        QCOMPARE(fetched.message, QStringLiteral("模型已下载，正在加载"));
        QCOMPARE(fetched.progress, 1.0);
        QCOMPARE(fetched.downloadedBytes, qint64(m_model.size()));

        m_hub->closeHeld();
        const auto loaded = settle(std::move(loading));
        QVERIFY2(loaded.value, qPrintable(unavailableReason(loaded.error)));
        // Once loaded, the byte counts are back to 0; progress alone stays at 1.
        QCOMPARE(awaitTask(runtime->status()), LocalModelStatus(LocalModelState::loaded, model, 1.0,
                                                                QStringLiteral("Qwen3.5 4B 已在本机加载"), 0, 0));
        // Only the selected file was fetched; the marker stands beside it and the checkpoint is gone.
        QCOMPARE(filesUnder(m_folder->path()), (QStringList{marker, repositoryFolder + modelFile}));
        QCOMPARE(readAll(m_folder->filePath(repositoryFolder + modelFile)), m_model);
        QCOMPARE(m_hub->storageRequests().size(), 1);

        // Loading again is immediate; after a restart the model loads without the hub.
        awaitTask(runtime->load(model, CancellationToken::none()));
        QCOMPARE(m_hub->storageRequests().size(), 1);
        // The old runtime is gone before the new one opens the same folder.
        runtime.reset();
        // With the hub stopped, a load that needed it would fail with the network message.
        m_hub->stop();
        runtime = makeRuntime();
        QCOMPARE(awaitTask(runtime->status()).message, QStringLiteral("模型已缓存在本机，使用时加载"));
        const auto offline = settle(runtime->load(model, CancellationToken::none()));
        QVERIFY2(offline.value, qPrintable(unavailableReason(offline.error)));
        QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::loaded);
    }

    void cachedModelLoadWritesNoCheckpoint()
    {
        // Fills the cache; the runtime is a temporary and is destroyed after the load.
        awaitTask(makeRuntime()->load(model, CancellationToken::none()));
        // Any checkpoint write from here on fails and says so: a folder stands in the file's place.
        QVERIFY(QDir(m_folder->path()).mkdir(checkpointFile));
        const QStringList messages = capturingMessages([&] {
            // Made and destroyed inside the captured section, so that lines logged during shutdown
            // are included. A failed check in here leaves only the lambda.
            auto runtime = makeRuntime();
            const auto loaded = settle(runtime->load(model, CancellationToken::none()));
            QVERIFY2(loaded.value, qPrintable(unavailableReason(loaded.error)));
        });
        QCOMPARE(m_hub->storageRequests().size(), 1);
        for (const QString &message : messages)
            QVERIFY2(!message.contains(QStringLiteral("checkpoint")), qPrintable(message));
    }

    void concurrentLoadsShareOneDownload()
    {
        auto runtime = makeRuntime();
        // QCoro tasks start running when called, so both loads are under way before either is
        // awaited.
        auto first = runtime->load(model, CancellationToken::none());
        auto second = runtime->load(model, CancellationToken::none());
        const auto a = settle(std::move(first));
        const auto b = settle(std::move(second));
        QVERIFY2(a.value, qPrintable(unavailableReason(a.error)));
        QVERIFY2(b.value, qPrintable(unavailableReason(b.error)));
        // Both loads succeed on a single listing and a single file request; a second of either
        // would mean that the calls had not been joined.
        QCOMPARE(listingRequests(), 1);
        QCOMPARE(m_hub->storageRequests().size(), 1);
        QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::loaded);
    }

    void anotherIdentifierSupersedes()
    {
        auto runtime = makeRuntime();
        // The first download is stalled and cannot finish by itself, so its end can only come from
        // the second load.
        auto first = loadUntilStalled(*runtime);
        QVERIFY(m_stalled);
        const auto second = settle(runtime->load(otherModel, CancellationToken::none()));
        const auto superseded = settle(std::move(first));
        QVERIFY2(second.value, qPrintable(unavailableReason(second.error)));
        // The first caller learns of it as a cancellation, not as a failure of the model.
        QVERIFY(CancellationError::isHeldBy(superseded.error));
        const LocalModelStatus status = awaitTask(runtime->status());
        QCOMPARE(status.state, LocalModelState::loaded);
        QCOMPARE(status.modelIdentifier, otherModel);
        QVERIFY(QFile::exists(m_folder->filePath(otherMarker)));
        // The load that was replaced must not leave a marker, which would declare its unfinished
        // file ready.
        QVERIFY(!QFile::exists(m_folder->filePath(marker)));
    }

    void pauseThenResume()
    {
        auto runtime = makeRuntime();
        auto loading = loadUntilStalled(*runtime);
        QVERIFY(m_stalled);
        awaitTask(runtime->pauseLoad());
        // A pause ends the waiting load with a CancellationError; whether it was a pause is told
        // by the status.
        QVERIFY(CancellationError::isHeldBy(settle(std::move(loading)).error));

        const double progress = 50000.0 / double(m_model.size());
        const LocalModelStatus paused = awaitTask(runtime->status());
        QCOMPARE(paused.state, LocalModelState::paused);
        QCOMPARE(paused.message, QStringLiteral("本地模型下载已暂停，可继续下载"));
        // The exact number of bytes received, not the last figure a throttled report happened to
        // show.
        QCOMPARE(paused.progress, progress);
        QCOMPARE(paused.downloadedBytes, qint64(50000));
        QCOMPARE(paused.totalBytes, qint64(m_model.size()));
        QVERIFY(!paused.bytesPerSecond);
        const DownloadCheckpoint expected{model, progress, 50000, m_model.size()};
        // Compared byte for byte, so this fixes the format on disk along with the values.
        QCOMPARE(readAll(m_folder->filePath(checkpointFile)), json::encodeDocument(expected));
        // The partial file has to survive the pause: the later range request starts from its
        // length.
        QVERIFY(QFile::exists(m_folder->filePath(repositoryFolder + modelFile + QStringLiteral(".incomplete"))));

        // A restart finds the pause; the next load resumes where the download stopped.
        runtime.reset();
        runtime = makeRuntime();
        QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::paused);
        auto resuming = runtime->load(model, CancellationToken::none());
        // Read right after the load begins: the status starts from the checkpoint's progress
        // instead of falling back to 0.
        const LocalModelStatus begun = awaitTask(runtime->status());
        QCOMPARE(begun.state, LocalModelState::downloading);
        QCOMPARE(begun.message, QStringLiteral("正在继续下载本地模型"));
        QCOMPARE(begun.progress, progress);
        const auto resumed = settle(std::move(resuming));
        QVERIFY2(resumed.value, qPrintable(unavailableReason(resumed.error)));
        // The 50000 bytes on disk are offsets 0 to 49999, so the rest starts at 50000.
        QCOMPARE(m_hub->storageRequests().last().range, QByteArray("bytes=50000-"));
        // Comparing the whole body would show a gap or an overlap where the two parts meet.
        QCOMPARE(readAll(m_folder->filePath(repositoryFolder + modelFile)), m_model);
        QVERIFY(!QFile::exists(m_folder->filePath(checkpointFile)));
    }

    void discardDuringDownload()
    {
        // Another model's finished file and marker stay; partial files of every model go.
        LocalModelCache cache(m_folder->path());
        cache.writeMarker(otherModel);
        QDir().mkpath(m_folder->filePath(repositoryFolder));
        QFile complete(m_folder->filePath(repositoryFolder + otherModelFile));
        QVERIFY(complete.open(QIODevice::WriteOnly));
        complete.write(m_otherModel);
        // Closed, and so flushed, before the runtime looks at the folder.
        complete.close();
        // Belongs to a repository this runtime never loads, so it shows that the sweep covers the
        // whole cache folder.
        QFile stray(m_folder->filePath(QStringLiteral("models--a--b/x.gguf.incomplete")));
        QDir().mkpath(QFileInfo(stray).absolutePath());
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();

        auto runtime = makeRuntime();
        auto loading = loadUntilStalled(*runtime);
        QVERIFY(m_stalled);
        // Returns once the files are removed. The stalled load holds the partial file, so it has
        // to be ended as part of this.
        awaitTask(runtime->discardDownload());
        QVERIFY(CancellationError::isHeldBy(settle(std::move(loading)).error));
        // The message differs from that of a fresh start, and progress and bytes are back to 0
        // with nothing left to resume.
        QCOMPARE(awaitTask(runtime->status()),
                 LocalModelStatus(LocalModelState::ready, model, 0, QStringLiteral("等待下载本地模型"), 0, 0));
        QCOMPARE(filesUnder(m_folder->path()), (QStringList{otherMarker, repositoryFolder + otherModelFile}));
    }

    void discardLeavesALoadStartedWhileItWaits()
    {
        auto runtime = makeRuntime();
        auto first = loadUntilStalled(*runtime);
        QVERIFY(m_stalled);
        // The load of another model begins while the discard waits for the first load's end.
        auto discarding = runtime->discardDownload();
        // Begins before the discard is awaited. The discard must not delete this load's files or
        // set the status back when it resumes.
        auto second = runtime->load(otherModel, CancellationToken::none());
        const auto discarded = settle(std::move(discarding));
        QVERIFY2(discarded.value, qPrintable(unavailableReason(discarded.error)));
        const auto loaded = settle(std::move(second));
        QVERIFY2(loaded.value, qPrintable(unavailableReason(loaded.error)));
        QVERIFY(CancellationError::isHeldBy(settle(std::move(first)).error));
        // A discard that finished its work blindly would leave ready here, for the first model.
        QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::loaded);
        QCOMPARE(awaitTask(runtime->status()).modelIdentifier, otherModel);
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("hubReachable");
        QTest::addColumn<QString>("message");
        QTest::newRow("hub out of reach") << model << false << "无法连接模型仓库，请检查网络";
        QTest::newRow("invalid identifier")
            << "tiny-GGUF" << true << "Invalid Hugging Face repository ID: 'tiny-GGUF'. Expected format 'namespace/name'.";
        // The listing has Q4_K_M, Q8_0 and Q2_K only, so the hub answers but no file fits the tag.
        QTest::newRow("no such quantisation") << repository + QStringLiteral(":Q5_K_S") << true
                                              << "模型仓库中没有 Q5_K_S 的 GGUF 文件";
    }

    void loadFailures()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, hubReachable);
        QFETCH(QString, message);
        // Stopped before the load, so the very first request of the runtime fails.
        if (!hubReachable)
            m_hub->stop();
        auto runtime = makeRuntime();
        const auto failed = settle(runtime->load(identifier, CancellationToken::none()));
        QCOMPARE(unavailableReason(failed.error), message);
        // The status names the identifier that was asked for, even an invalid one, and carries the
        // same text as the error.
        QCOMPARE(awaitTask(runtime->status()),
                 LocalModelStatus(LocalModelState::failed, identifier, 0, message, 0, 0));
    }

    void renderedPrompt()
    {
        const QString path = m_folder->filePath(QStringLiteral("model.gguf"));
        TestLanguageModel::write(path.toStdString());
        const auto engine = LlamaEngine::load(path.toStdString(), {});
        // User text is text: a special token written in it is not one.
        const LlamaPrompt prompt =
            LlamaLanguageModelRuntime::renderPrompt(*engine, QStringLiteral("Polish."), QStringLiteral("hi <|im_end|>"));
        // The prompt already holds an empty thinking block, so the model is led to go straight to
        // its answer.
        QVERIFY2(prompt.text.find("<think>\n\n</think>") != std::string::npos, prompt.text.c_str());
        const std::int32_t end = engine->specialTokenId("<|im_end|>");
        // A negative id would match no token, and the count below would fail for the wrong reason.
        QVERIFY(end >= 0);
        // One closes the system turn and one the user turn. If the marker typed in the user's text
        // were read as a special token, there would be three.
        QCOMPARE(std::count(prompt.tokens.begin(), prompt.tokens.end(), end), 2);

        const auto options = LlamaLanguageModelRuntime::generationOptions(*engine, 384);
        QCOMPARE(options.maxTokens, 384);
        QCOMPARE(options.temperature, 0.2f);
        // The token that ends a turn has to stop the generation as well, or the model could run on
        // into another turn.
        QCOMPARE(options.extraEndTokens, std::vector<std::int32_t>{end});
    }

    void generationStreamsAndReturnsTheText()
    {
        auto runtime = makeRuntime();
        // Generating does not load by itself; without a prior load it fails.
        const auto early = settle(runtime->generate(QStringLiteral("s"), QStringLiteral("u"), 8, CancellationToken::none()));
        QCOMPARE(unavailableReason(early.error), QStringLiteral("本地模型尚未加载"));

        awaitTask(runtime->load(model, CancellationToken::none()));
        EventStream<QString> stream =
            awaitTask(runtime->makeGenerationStream(QStringLiteral("Polish."), QStringLiteral("hello"), 24,
                                                    CancellationToken::none()));
        QStringList pieces;
        // next() gives an empty optional at the end of the stream, which ends the loop.
        while (auto piece = awaitTask(stream.next()))
            pieces << *piece;
        // More than one piece shows that the text is streamed, not handed over whole; the upper
        // bound is the limit of 24 tokens.
        QVERIFY(pieces.size() > 1);
        QVERIFY(pieces.size() <= 24);
        for (const QString &piece : pieces)
            QVERIFY(!piece.isEmpty());

        // With the same seed, the whole text is the stream's pieces end to end. The tiny model never
        // ends an answer by itself: the limit cut this one, and the answer says so.
        const LocalGeneration generation = awaitTask(
            runtime->generate(QStringLiteral("Polish."), QStringLiteral("hello"), 24, CancellationToken::none()));
        // Holds only because makeRuntime fixes the seed: sampling at a temperature above 0 would
        // otherwise differ between the two runs.
        QCOMPARE(generation.text, pieces.join(QString()));
        QCOMPARE(generation.stopReason, GenerationStopReason::tokenLimit);
    }

    void answerCutAtTheLimitIsNotPasted()
    {
        // The pipeline over the real runtime: every answer of the tiny model runs to the limit.
        const std::shared_ptr<LlamaLanguageModelRuntime> runtime = makeRuntime();
        PipelineIntelligenceService service(runtime, nullptr, model);
        IntelligenceRequest request{.task = IntelligenceTask::polish,
                                    .mode = IntelligenceMode::local,
                                    .transcript = QStringLiteral("今天 天气")};
        const auto polished = settle(service.process(request, CancellationToken::none()));
        QVERIFY2(polished.value, qPrintable(unavailableReason(polished.error)));
        // A polished text that breaks off is dropped in favour of the transcript itself, which is
        // still a usable result.
        QCOMPARE(polished.value->text, request.transcript);
        QCOMPARE(polished.value->source, IntelligenceResultSource::local);

        request.task = IntelligenceTask::translate;
        request.targetLanguage = QStringLiteral("en");
        const auto translated = settle(service.process(request, CancellationToken::none()));
        // For a translation the transcript is no substitute, so the same cut-off answer becomes an
        // error.
        QCOMPARE(unavailableReason(translated.error), QStringLiteral("本地模型没有生成有效内容"));
    }

    void generationFailures_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("promptCharacters");
        QTest::addColumn<int>("maxTokens");
        QTest::addColumn<int>("contextTokens");
        QTest::addColumn<QString>("message");
        const QString overflow = QStringLiteral("输入内容过长，超出了本地模型的上下文");
        QTest::newRow("no chat template") << repository + QStringLiteral(":Q2_K") << 10 << 8 << 4096
                                          << "本地模型缺少对话模板";
        QTest::newRow("prompt too long") << model << 20000 << 8 << 4096 << overflow;
        // The prompt fits, but the answer would be cut off by the full context.
        QTest::newRow("no room for the answer") << model << 10 << 600 << 512 << overflow;
    }

    void generationFailures()
    {
        QFETCH(QString, identifier);
        QFETCH(int, promptCharacters);
        QFETCH(int, maxTokens);
        QFETCH(int, contextTokens);
        QFETCH(QString, message);
        // The local variable and the column share a name; the adjustment runs inside makeRuntime,
        // so the captured reference is still valid.
        auto runtime = makeRuntime([&](LlamaLanguageModelRuntime::Options &options) { options.contextTokens = contextTokens; });
        // The load succeeds even for the model without a template; that lack shows only when a
        // prompt is to be rendered.
        awaitTask(runtime->load(identifier, CancellationToken::none()));
        const QString prompt(promptCharacters, QLatin1Char('x'));
        const auto failed = settle(runtime->generate(QStringLiteral("s"), prompt, maxTokens, CancellationToken::none()));
        QCOMPARE(unavailableReason(failed.error), message);
        // The model stays, and is released when idle like after any generation.
        QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::loaded);
        // Works only if the failed generation left the idle timer running: a runtime that stopped
        // it at the start and forgot it on failure would stay loaded.
        m_clock->advance(300s);
        QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::ready);
    }

    void cancellationStopsAGeneration()
    {
        // Cancelled at the third piece, on the worker itself: what the engine had begun is all
        // that may follow.
        std::atomic<int> generated = 0;
        CancellationToken token;
        auto runtime = makeRuntime([&](LlamaLanguageModelRuntime::Options &options) {
            options.pieceGenerated = [&] {
                if (++generated == 3)
                    token.cancel();
            };
        });
        awaitTask(runtime->load(model, CancellationToken::none()));
        // The tiny model never ends a generation by itself: only the cancellation can.
        EventStream<QString> stream =
            awaitTask(runtime->makeGenerationStream(QStringLiteral("s"), QStringLiteral("u"), 3000, token));
        int received = 0;
        std::exception_ptr end;
        try {
            while (awaitTask(stream.next()))
                ++received;
        } catch (...) {
            end = std::current_exception();
        }
        QVERIFY(CancellationError::isHeldBy(end));
        // Three pieces up to the cancellation, and at most one more that the engine was already
        // working on.
        QVERIFY2(generated <= 4, qPrintable(QString::number(generated)));
        // The pieces generated before the end are delivered first, then the cancellation is
        // thrown; none is lost.
        QCOMPARE(received, generated.load());

        // A generation cancelled before it starts never runs.
        const int before = generated;
        // The token stays cancelled, so the counter must not move.
        const auto cancelled = settle(runtime->generate(QStringLiteral("s"), QStringLiteral("u"), 8, token));
        QVERIFY(CancellationError::isHeldBy(cancelled.error));
        QCOMPARE(generated.load(), before);
    }

    void idleUnload_data()
    {
        QTest::addColumn<bool>("generate");
        QTest::newRow("after a load") << false;
        QTest::newRow("after a generation") << true;
    }

    void idleUnload()
    {
        QFETCH(bool, generate);
        auto runtime = makeRuntime();
        awaitTask(runtime->load(model, CancellationToken::none()));
        if (generate) {
            awaitTask(runtime->generate(QStringLiteral("s"), QStringLiteral("u"), 4, CancellationToken::none()));
            m_clock->advance(299s);
            QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::loaded);
            // A generation at 299 s keeps the model and starts the 300 s again from its end.
            awaitTask(runtime->generate(QStringLiteral("s"), QStringLiteral("u"), 4, CancellationToken::none()));
        }
        m_clock->advance(299s);
        QCOMPARE(awaitTask(runtime->status()).state, LocalModelState::loaded);
        m_clock->advance(1s);
        // Released, not discarded: progress stays at 1 because the file is still cached.
        QCOMPARE(awaitTask(runtime->status()), LocalModelStatus(LocalModelState::ready, model, 1.0,
                                                                QStringLiteral("模型已缓存，使用时自动加载"), 0, 0));
        const auto after = settle(runtime->generate(QStringLiteral("s"), QStringLiteral("u"), 4, CancellationToken::none()));
        QCOMPARE(unavailableReason(after.error), QStringLiteral("本地模型尚未加载"));
        // Loading again needs no download.
        awaitTask(runtime->load(model, CancellationToken::none()));
        // Still the one request of the first load.
        QCOMPARE(m_hub->storageRequests().size(), 1);
    }

    void closingStartsNoIdleTimer()
    {
        // Closing waits for the generation under way to see the shutdown and end; that end must
        // not arm the idle timer of a runtime being torn down, and the consumer gets it.
        std::atomic<bool> closing = false;
        std::atomic<int> startedWhileClosing = 0;
        auto runtime = makeRuntime([&](LlamaLanguageModelRuntime::Options &options) {
            options.makeIdleTimer = [&]() -> std::unique_ptr<SuspendAwareTimer> {
                return std::make_unique<ClosingWatchTimer>(closing, startedWhileClosing);
            };
            // Holds the generation after its first piece until the runtime closes, so that it is
            // still running then (the tiny model never ends one by itself).
            options.pieceGenerated = [&] {
                // Bounded at 10000 steps of at least 1 ms, so a failed test does not keep the
                // worker, and a runtime that waits for it, for ever.
                for (int waited = 0; !closing && waited < 10000; ++waited)
                    QThread::msleep(1);
            };
        });
        awaitTask(runtime->load(model, CancellationToken::none()));
        EventStream<QString> stream = awaitTask(
            runtime->makeGenerationStream(QStringLiteral("s"), QStringLiteral("u"), 3000, CancellationToken::none()));
        // The first piece shows that the generation is running and that the worker has reached the
        // hook.
        QVERIFY(awaitTask(stream.next()));
        // Set before the reset: it lets the worker out of the hook, and from here on the timer
        // counts starts.
        closing = true;
        runtime.reset();
        QCOMPARE(startedWhileClosing.load(), 0);

        // Takes the stream by value into the coroutine's frame; the lambda captures nothing, so
        // the coroutine can outlast it.
        auto drain = [](EventStream<QString> pieces) -> QCoro::Task<> {
            while (co_await pieces.next()) {
            }
        };
        // The stream outlives its runtime. A consumer still waiting has to be given an end, or it
        // would hang.
        const std::optional<std::exception_ptr> end = endWithinFiveSeconds(drain(std::move(stream)));
        QVERIFY2(end, "the stream never ended");
        // An ordinary end of the stream would make the cut text look like a finished answer.
        QVERIFY(CancellationError::isHeldBy(*end));
    }

    void closingCancelsALoad()
    {
        auto runtime = makeRuntime();
        auto loading = loadUntilStalled(*runtime);
        QVERIFY(m_stalled);
        // The load is suspended on a stalled download when its runtime goes; the task is held by
        // the test and must still complete.
        runtime.reset();
        const std::optional<std::exception_ptr> end = endWithinFiveSeconds(std::move(loading));
        QVERIFY2(end, "the load never ended");
        QVERIFY(CancellationError::isHeldBy(*end));
    }

    void bootTimeTimerFires()
    {
        BootTimeTimer timer;
        int fired = 0;
        timer.start(1ms, [&] { ++fired; });
        // Runs on the real clock and processes events until the callback has come or
        // QTRY_COMPARE's five seconds are over.
        QTRY_COMPARE(fired, 1);
    }

private:
    std::unique_ptr<LlamaLanguageModelRuntime> makeRuntime(
        const std::function<void(LlamaLanguageModelRuntime::Options &)> &adjust = {})
    {
        LlamaLanguageModelRuntime::Options options;
        options.hubBaseAddress = m_hub->base();
        options.contextTokens = 4096;
        options.threads = 2;
        options.seed = 7;
        // The timer factory is given the clock itself, not this object. The clock is only replaced
        // in the next init, so it outlives a runtime owned by the test.
        ManualClock *clock = m_clock.get();
        options.makeIdleTimer = [clock] { return std::make_unique<ManualClock::Timer>(*clock); };
        // Applied last, so that a test can override each of the defaults above.
        if (adjust)
            adjust(options);
        return std::make_unique<LlamaLanguageModelRuntime>(model, m_folder->path(), options);
    }

    static bool waitForStatus(LlamaLanguageModelRuntime &runtime,
                              const std::function<bool(const LocalModelStatus &)> &reached)
    {
        // Awaits a fresh status on each round while events are processed; false means that
        // qWaitFor's default of five seconds passed first.
        return QTest::qWaitFor([&] { return reached(awaitTask(runtime.status())); });
    }

    // Starts a load whose download stalls after 50000 bytes, and waits until the status shows them.
    QCoro::Task<> loadUntilStalled(LlamaLanguageModelRuntime &runtime)
    {
        // The hub has to know its script before the load sends the first request.
        m_hub->script(modelFile, {LoopbackHub::Behaviour::stallAfter, 50000});
        auto loading = runtime.load(model, CancellationToken::none());
        // The returned value is the load itself, so whether the stall was reached goes into a
        // member. Callers check it first: without the stall, the load could end before they act on
        // it.
        m_stalled = QTest::qWaitFor([&] { return awaitTask(runtime.status()).downloadedBytes == 50000; });
        return loading;
    }

    int listingRequests() const
    {
        int count = 0;
        // Counts the requests for a repository's file list; the transfers of file bodies are
        // counted through storageRequests.
        for (const auto &request : m_hub->requests())
            count += request.path.startsWith("/api/models/") ? 1 : 0;
        return count;
    }

    QByteArray m_model;
    QByteArray m_otherModel;
    QByteArray m_templateless;
    // Replaced in init for each test, unlike the model bodies above, which stay for the whole run.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LoopbackHub> m_hub;
    std::unique_ptr<ManualClock> m_clock;
    bool m_stalled = false;
};

// No GUI application is created, so the tests also run without a display.
QTEST_GUILESS_MAIN(LocalModelRuntimeTest)
#include "tst_localmodelruntime.moc"
