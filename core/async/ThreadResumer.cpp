#include "core/async/ThreadResumer.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace sovri {

// A plain QObject made here lives on the calling thread, so a queued call to it runs there.
ThreadResumer::ThreadResumer() : m_context(new QObject) {}

ThreadResumer::~ThreadResumer()
{
    // Only reached with a context when no resumption was ever queued, so nothing is delivering to it.
    delete m_context;
}

void ThreadResumer::resume(std::coroutine_handle<> coroutine)
{
    QObject* context = std::exchange(m_context, nullptr);
    Q_ASSERT(context);
    QMetaObject::invokeMethod(
        context,
        [context, coroutine] {
            delete context;
            coroutine.resume();
        },
        Qt::QueuedConnection);
}

}  // namespace sovri
