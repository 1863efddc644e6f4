/*
 * Checks that a SerialExecutor runs its jobs one after another on a worker thread of its own, in
 * the order they were submitted. run() returns a task that brings the job's result or exception
 * back to the awaiting caller's thread, while post() sends a job that nobody awaits. Destroying
 * the executor first runs what is still queued, and several tests use that to wait for the last
 * job. Results are read only after the awaits or the destruction, which keeps plain variables free
 * of races.
 */
#include "core/async/CancellationError.h"
#include "core/async/SerialExecutor.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace sovri;

namespace {

// Deliberately not derived from std::exception, to show that a thrown object of any type passes
// through unchanged.
struct StorageFull {
    int code;
};

}  // namespace

class SerialExecutorTest : public QObject {
    Q_OBJECT

private slots:
    void jobsRunOneAtATimeInSubmissionOrder()
    {
        SerialExecutor executor(QStringLiteral("ordering"));
        std::atomic<int> running = 0;
        std::atomic<int> mostAtOnce = 0;
        std::vector<int> order;  // touched only on the worker
        std::vector<QThread*> threads;
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 200; ++i) {
            tasks.push_back(executor.run([&, i] {
                // The counter goes up on entry and down on exit, so an overlap of two jobs would
                // show as a value above 1.
                const int now = ++running;
                mostAtOnce = std::max(mostAtOnce.load(), now);
                // Every twentieth job lingers, which would give a second worker time to overtake
                // it.
                if (i % 20 == 0)
                    QThread::usleep(500);
                order.push_back(i);
                threads.push_back(QThread::currentThread());
                --running;
                return i;
            }));
        }
        std::vector<int> results;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            // Results are collected in the order of the tasks, so equality with the expected list
            // ties each result to its own job.
            for (auto& task : tasks)
                results.push_back(co_await task);
        }());
        std::vector<int> expected(200);
        for (int i = 0; i < 200; ++i)
            expected[i] = i;
        // By now each task has been awaited, so the worker no longer touches the two vectors.
        QCOMPARE(order, expected);
        QCOMPARE(results, expected);
        QCOMPARE(mostAtOnce.load(), 1);
        QCOMPARE(std::count(threads.begin(), threads.end(), threads.front()), qsizetype(200));
        QVERIFY(threads.front() != QThread::currentThread());
        QCOMPARE(threads.front()->objectName(), QStringLiteral("ordering"));
    }

    void awaitingResumesOnTheCallersThread()
    {
        SerialExecutor executor;
        QThread* jobThread = nullptr;
        QThread* resumedOn = nullptr;
        bool currentInJob = false;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            // The job returns the thread it ran on, and the line after the await records where the
            // coroutine went on.
            jobThread = co_await executor.run([&] {
                currentInJob = executor.isCurrent();
                return QThread::currentThread();
            });
            resumedOn = QThread::currentThread();
        }());
        QVERIFY(currentInJob);
        QVERIFY(!executor.isCurrent());
        QVERIFY(jobThread != QThread::currentThread());
        QCOMPARE(resumedOn, QThread::currentThread());

        // A caller on a thread of its own, running its event loop, comes back to that thread.
        QThread caller;
        caller.start();
        QObject context;
        // An object living on the other thread makes invokeMethod queue the call there instead of
        // running it here.
        context.moveToThread(&caller);
        QSemaphore done;
        QThread* otherResumedOn = nullptr;
        QMetaObject::invokeMethod(&context, [&] {
            // The coroutine takes its references as parameters and captures nothing. Parameters
            // are kept in the coroutine frame, while captures would vanish with the queued lambda
            // as soon as the coroutine suspends. The returned task is dropped; a QCoro coroutine
            // runs on without it.
            [](SerialExecutor& executor, QThread*& resumedOn, QSemaphore& done) -> QCoro::Task<> {
                co_await executor.run([] {});
                resumedOn = QThread::currentThread();
                done.release();
            }(executor, otherResumedOn, done);
        });
        // Waits at most ten seconds, so a lost resumption fails the test instead of hanging it.
        // The semaphore also orders the write of otherResumedOn before the read below.
        QVERIFY(done.tryAcquire(1, 10000));
        QCOMPARE(otherResumedOn, &caller);
        // Only its own thread may hand the object back.
        QThread* const here = QThread::currentThread();
        // The blocking call makes sure the move is done before the thread's event loop is told to
        // quit.
        QMetaObject::invokeMethod(&context, [&] { context.moveToThread(here); }, Qt::BlockingQueuedConnection);
        caller.quit();
        // A QThread must not be destroyed while it runs, so the wait has to finish before the
        // scope ends.
        caller.wait();
    }

    void anExceptionReachesTheAwaitingCaller()
    {
        SerialExecutor executor;
        QString message;
        int code = 0;
        int afterwards = 0;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                // The return type is spelled out because the body only throws and would otherwise
                // be deduced as void; both a job with a value and one without are covered.
                co_await executor.run([]() -> int { throw std::runtime_error("disk full"); });
            } catch (const std::runtime_error& error) {
                message = QString::fromUtf8(error.what());
            }
            try {
                co_await executor.run([] { throw StorageFull{28}; });
            } catch (const StorageFull& error) {
                code = error.code;
            }
            // An ordinary job after two failures shows that the worker survived them.
            afterwards = co_await executor.run([] { return 7; });
        }());
        QCOMPARE(message, QStringLiteral("disk full"));
        QCOMPARE(code, 28);
        QCOMPARE(afterwards, 7);
    }

    void aJobCancelledBeforeItStartsIsSkipped()
    {
        SerialExecutor executor;
        QSemaphore gate;
        bool cancelledRan = false;
        bool keptRan = false;
        CancellationToken token;
        // This job holds the worker until the gate opens, so the next two are certain to be still
        // queued when the token is cancelled.
        auto blocker = executor.run([&] { gate.acquire(); });
        auto cancelled = executor.run([&] { cancelledRan = true; }, token);
        auto kept = executor.run([&] { keptRan = true; }, CancellationToken());
        // Cancelling must come before the gate is released, or the worker might already have
        // started the job.
        token.cancel();
        gate.release();
        bool threwCancellation = false;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            co_await blocker;
            try {
                co_await cancelled;
            } catch (const CancellationError&) {
                threwCancellation = true;
            }
            co_await kept;
        }());
        QVERIFY(threwCancellation);
        QVERIFY(!cancelledRan);
        QVERIFY(keptRan);
    }

    void destructionRunsTheQueuedJobs()
    {
        // Held by pointer so that the destruction happens at a chosen point, before the checks.
        auto executor = std::make_unique<SerialExecutor>();
        std::atomic<int> ran = 0;
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < 50; ++i)
            tasks.push_back(executor->run([&] {
                QThread::usleep(100);
                ++ran;
            }));
        // Returns only once the queue is empty, which the count of 50 right after it confirms.
        executor.reset();
        QCOMPARE(ran.load(), 50);
        // The callers still get their outcomes through their own event loop.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            for (auto& task : tasks)
                co_await task;
        }());
    }

    void postedJobsRunInOrderWithTheAwaitedOnes()
    {
        auto executor = std::make_unique<SerialExecutor>();
        std::vector<int> order;
        // Posted from a thread without an event loop, as an audio thread does.
        std::thread poster([&] {
            executor->post([&] { order.push_back(1); });
            // Nobody awaits a posted job, so its exception has no receiver; it must not keep the
            // job behind it from running.
            executor->post([] { throw StorageFull{28}; });
            executor->post([&] { order.push_back(2); });
        });
        // With the poster joined, its three jobs are queued ahead of the awaited one, which fixes
        // the expected order.
        poster.join();
        QCoro::waitFor([&]() -> QCoro::Task<> {
            auto job = [&] { order.push_back(3); };
            co_await executor->run(std::move(job));
        }());
        executor->post([&] { order.push_back(4); });
        // Destroying the executor waits for job 4, so the vector can be read here without a lock.
        executor.reset();
        QCOMPARE(order, (std::vector<int>{1, 2, 3, 4}));
    }

    void moveOnlyJobsAndResults()
    {
        SerialExecutor executor;
        auto owned = std::make_unique<int>(41);
        std::unique_ptr<int> result;
        // The closure owns a unique_ptr and cannot be copied, so the executor has to move it all
        // the way to the worker. It is mutable because the job changes the pointer and gives it
        // away.
        auto job = [value = std::move(owned)]() mutable {
            ++*value;
            // A capture is not moved implicitly on return as a local would be, so the move is
            // written out.
            return std::move(value);
        };
        QCoro::waitFor([&]() -> QCoro::Task<> { result = co_await executor.run(std::move(job)); }());
        QVERIFY(result);
        QCOMPARE(*result, 42);
    }
};

QTEST_GUILESS_MAIN(SerialExecutorTest)
#include "tst_serialexecutor.moc"
