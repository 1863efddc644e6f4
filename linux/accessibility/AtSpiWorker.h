#pragma once

#include "core/async/ThreadResumer.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

typedef struct _GMainContext GMainContext;
typedef struct _AtspiAccessible AtspiAccessible;

namespace sovri {

// The one thread of the process that talks to the accessibility bus. libatspi is not thread-safe,
// and a blocking call from the user-interface thread into an application that is waiting for our
// clipboard (or into our own windows) stalls both until the bus timeout. So every libatspi call and
// every accessibility event runs here, on a GLib loop of its own (never Qt's default context).
//
// Jobs are plain functions that run to their end on the worker; awaiting `run` resumes the caller on
// its own thread (which must run a Qt event loop). The same trap as SerialExecutor::run applies:
// name a lambda that captures values with destructors before co_awaiting it.
class AtSpiWorker {
public:
    // The process-wide worker, started on first use.
    static AtSpiWorker& shared();

    AtSpiWorker();
    ~AtSpiWorker();
    AtSpiWorker(const AtSpiWorker&) = delete;
    AtSpiWorker& operator=(const AtSpiWorker&) = delete;

    template<typename Job> auto run(Job job) -> QCoro::Task<std::invoke_result_t<Job&>>
    {
        using Result = std::invoke_result_t<Job&>;
        co_return co_await JobAwaiter<Job, Result>(*this, std::move(job));
    }

    // Whether the accessibility bus could be reached when the worker started.
    bool connected() const { return m_connected; }
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // The worker's GLib context, for sources (timeouts, listeners) that jobs attach.
    GMainContext* context() const { return m_context; }

private:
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
        QueuedJob(Job job, std::shared_ptr<Outcome<Result>> outcome) : job(std::move(job)), outcome(std::move(outcome)) {}
        void execute() override
        {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                    outcome->value.template emplace<1>();
                } else {
                    outcome->value.template emplace<1>(job());
                }
            } catch (...) {
                outcome->value.template emplace<2>(std::current_exception());
            }
            outcome->resumer.resume(outcome->caller);
        }
        Job job;
        std::shared_ptr<Outcome<Result>> outcome;
    };

    template<typename Job, typename Result> class JobAwaiter {
    public:
        JobAwaiter(AtSpiWorker& worker, Job job) : m_worker(worker), m_job(std::move(job)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> caller)
        {
            m_outcome = std::make_shared<Outcome<Result>>();
            m_outcome->caller = caller;
            m_worker.enqueue(std::make_unique<QueuedJob<Job, Result>>(std::move(m_job), m_outcome));
        }
        Result await_resume()
        {
            if (auto* error = std::get_if<2>(&m_outcome->value))
                std::rethrow_exception(*error);
            if constexpr (!std::is_void_v<Result>)
                return std::move(std::get<1>(m_outcome->value));
        }

    private:
        AtSpiWorker& m_worker;
        Job m_job;
        std::shared_ptr<Outcome<Result>> m_outcome;
    };

public:
    // Queues a job without awaiting it (for sources a job set up that must later be torn down).
    template<typename Job> void postDetached(Job job)
    {
        struct Detached final : Work {
            explicit Detached(Job job) : job(std::move(job)) {}
            void execute() override { job(); }
            Job job;
        };
        enqueue(std::unique_ptr<Work>(new Detached(std::move(job))));
    }

private:
    void enqueue(std::unique_ptr<Work> work);
    void loop(bool connected);
    void adoptApplicationConnections(AtspiAccessible* desktop);

    GMainContext* m_context = nullptr;
    bool m_running = true;  // the worker's own
    bool m_connected = false;
    std::thread m_thread;
};

}  // namespace sovri
