#pragma once

#include "core/async/CancellationError.h"
#include "core/async/CancellationToken.h"
#include "core/async/ThreadResumer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

class QThread;

namespace sovri {

// The executor of an actor: one worker thread that runs jobs one at a time, in the order they
// were submitted. An actor touches its state only inside its jobs, so it needs no locks.
//
// Awaiting `run` resumes the caller on the caller's own thread (which must run a Qt event loop);
// a job's return value or exception is handed to that caller. The worker runs no event loop: a job
// is a plain function that runs to its end.
//
// g++ 12 destroys a lambda or an aggregate twice when it is a temporary inside a co_await
// expression, so a job that captures anything with a destructor (a QString, a shared or unique
// pointer) must not be written inline there:
//     auto job = [text] { return save(text); };   // named first
//     co_await executor.run(std::move(job));
// or `auto task = executor.run([text] { ... }); co_await task;`. Captures by reference are safe.
// The same holds for an aggregate argument however it is built (`Entry{...}`, `Entry(a, b)`, a
// bare `{...}`, or `Entry{...}` handed to a `std::optional<Entry>` parameter): name it first.
// Temporaries of classes with constructors (QString, QList, std::function) are destroyed once.
//
// QCoro's Task<T> takes `co_return expr;` through a forwarding overload that moves from any
// lvalue, so `co_return m_value;` empties the member. Return a named local copy instead.
class SerialExecutor {
public:
    // `name` names the worker thread, for debuggers and crash reports.
    explicit SerialExecutor(const QString& name = QString());
    // Runs every job already queued, then stops the worker. Must not be called from a job.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `job` at once (at the call, not at the first co_await) and completes with its result.
    template<typename Job> auto run(Job job) -> QCoro::Task<std::invoke_result_t<Job&>>
    {
        return run(std::move(job), CancellationToken::none());
    }

    // As above; when `token` is cancelled before the job starts, the job is skipped and the caller
    // gets CancellationError. A job that has started runs to its end (it may poll the token).
    template<typename Job>
    auto run(Job job, CancellationToken token) -> QCoro::Task<std::invoke_result_t<Job&>>
    {
        using Result = std::invoke_result_t<Job&>;
        static_assert(!std::is_reference_v<Result>, "a job returns a value, not a reference");
        co_return co_await JobAwaiter<Job, Result>(*this, std::move(job), std::move(token));
    }

    // Queues `job` without waiting for it, from any thread: for work handed over by threads that
    // cannot await (audio callbacks, delivery threads). Its exceptions are dropped. Jobs queued
    // while the executor is being destroyed still run before the destructor returns.
    void post(std::function<void()> job);

    // True on the worker thread: for actors that assert where their state is touched.
    bool isCurrent() const;

private:
    // A queued unit of work; type-erased so that jobs may own move-only values.
    struct Work {
        virtual ~Work() = default;
        virtual void execute() = 0;
    };

    template<typename Result> struct Outcome {
        using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
        std::variant<std::monostate, Stored, std::exception_ptr> value;
        ThreadResumer resumer;
        std::coroutine_handle<> caller;
    };

    template<typename Job, typename Result> struct QueuedJob final : Work {
        QueuedJob(Job job, CancellationToken token, std::shared_ptr<Outcome<Result>> outcome)
            : job(std::move(job)), token(std::move(token)), outcome(std::move(outcome)) {}

        void execute() override
        {
            try {
                if (token.isCancelled())
                    throw CancellationError();
                if constexpr (std::is_void_v<Result>) {
                    job();
                    outcome->value.template emplace<1>();
                } else {
                    outcome->value.template emplace<1>(job());
                }
            } catch (...) {
                outcome->value.template emplace<2>(std::current_exception());
            }
            // The queued resumption hands the outcome to the caller's thread.
            outcome->resumer.resume(outcome->caller);
        }

        Job job;
        CancellationToken token;
        std::shared_ptr<Outcome<Result>> outcome;
    };

    template<typename Job, typename Result> class JobAwaiter {
    public:
        JobAwaiter(SerialExecutor& executor, Job job, CancellationToken token)
            : m_executor(executor), m_job(std::move(job)), m_token(std::move(token)) {}

        bool await_ready() const noexcept { return false; }

        void await_suspend(std::coroutine_handle<> caller)
        {
            // Made here, on the caller's thread, so that the resumption comes back to it.
            m_outcome = std::make_shared<Outcome<Result>>();
            m_outcome->caller = caller;
            m_executor.enqueue(
                std::make_unique<QueuedJob<Job, Result>>(std::move(m_job), std::move(m_token), m_outcome));
        }

        Result await_resume()
        {
            if (auto* error = std::get_if<2>(&m_outcome->value))
                std::rethrow_exception(*error);
            if constexpr (!std::is_void_v<Result>)
                return std::move(std::get<1>(m_outcome->value));
        }

    private:
        SerialExecutor& m_executor;
        Job m_job;
        CancellationToken m_token;
        std::shared_ptr<Outcome<Result>> m_outcome;
    };

    void enqueue(std::unique_ptr<Work> work);
    void workLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<Work>> m_queue;
    bool m_stopping = false;
    QThread* m_thread = nullptr;
};

}  // namespace sovri
