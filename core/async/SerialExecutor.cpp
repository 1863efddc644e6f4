/*
 * Runs queued work on one thread: enqueue appends under the mutex and wakes workLoop, which takes
 * the front item. The destructor sets the stop flag, then waits for the worker to empty the queue
 * before deleting the thread.
 */
#include "core/async/SerialExecutor.h"

#include <QThread>

namespace sovri {

SerialExecutor::SerialExecutor(const QString& name)
{
    m_thread = QThread::create([this] { workLoop(); });
    if (!name.isEmpty())
        m_thread->setObjectName(name);
    m_thread->start();
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the worker cannot miss it between checking its condition and
        // falling asleep.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread->wait();
    delete m_thread;
}

bool SerialExecutor::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

void SerialExecutor::post(std::function<void()> job)
{
    struct Posted final : Work {
        explicit Posted(std::function<void()> job) : job(std::move(job)) {}
        void execute() override
        {
            // An exception leaving the thread's function would terminate the process.
            try {
                job();
            } catch (...) {
            }
        }
        std::function<void()> job;
    };
    enqueue(std::make_unique<Posted>(std::move(job)));
}

void SerialExecutor::enqueue(std::unique_ptr<Work> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialExecutor::workLoop()
{
    for (;;) {
        std::unique_ptr<Work> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Stopping still drains the queue: every awaiting caller gets its outcome.
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Run with the lock released, so a job can post more work without deadlocking.
        work->execute();
    }
}

}  // namespace sovri
