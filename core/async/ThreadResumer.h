#pragma once

#include <coroutine>

class QObject;

namespace sovri {

// Resumes a suspended coroutine on the thread that made the resumer, through that thread's event
// loop, whichever thread finishes the work. That thread must run a Qt event loop (the
// user-interface thread, a QThread in exec(), or a nested loop such as QCoro::waitFor).
class ThreadResumer {
public:
    ThreadResumer();
    ~ThreadResumer();
    ThreadResumer(const ThreadResumer&) = delete;
    ThreadResumer& operator=(const ThreadResumer&) = delete;

    // Queues the resumption; call at most once, from any thread. The resumer itself is not touched
    // after the call, so the coroutine may destroy it as soon as it runs.
    void resume(std::coroutine_handle<> coroutine);

private:
    QObject* m_context;
};

}  // namespace sovri
