/*
 * Implements the call log's prefix count and the gates that park coroutines until a test opens
 * them.
 */
#include "tests/support/session/Script.h"

namespace sovri {

qsizetype CallLog::count(const QString& operation) const
{
    qsizetype n = 0;
    for (const QString& call : m_calls)
        n += call.startsWith(operation) ? 1 : 0;
    return n;
}

Gate::Gate()
{
    live().insert(this);
}

Gate::~Gate()
{
    live().remove(this);
}

void Gate::openAll()
{
    // Iterates over a copy because opening resumes waiting calls, which may create or destroy
    // gates; the lookup skips those already gone.
    for (Gate* gate : QSet<Gate*>(live()))
        if (live().contains(gate))
            gate->open();
}

void Gate::open()
{
    if (m_open)
        return;
    m_open = true;
    emit opened();
}

QCoro::Task<> Gate::wait()
{
    if (m_open)
        co_return;
    co_await qCoro(this, &Gate::opened);
}

QSet<Gate*>& Gate::live()
{
    static QSet<Gate*> gates;
    return gates;
}

}  // namespace sovri
