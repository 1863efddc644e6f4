/*
 * Guards two lists with one mutex: the connections that post keys and a short history of the keys
 * they posted. Readers get a yes or no or a copy of the history, so no caller holds a reference
 * into the lists after the lock is released.
 */
#include "linux/input/InjectedKeyLedger.h"

#include <time.h>

namespace sovri {

InjectedKeyLedger& InjectedKeyLedger::shared()
{
    static InjectedKeyLedger ledger;
    return ledger;
}

void InjectedKeyLedger::registerPoster(quint32 resourceIdBase)
{
    std::lock_guard lock(m_mutex);
    if (!m_posters.contains(resourceIdBase))
        m_posters.append(resourceIdBase);
}

void InjectedKeyLedger::unregisterPoster(quint32 resourceIdBase)
{
    std::lock_guard lock(m_mutex);
    m_posters.removeAll(resourceIdBase);
}

bool InjectedKeyLedger::isOwnPoster(quint32 resourceIdBase) const
{
    std::lock_guard lock(m_mutex);
    return m_posters.contains(resourceIdBase);
}

void InjectedKeyLedger::notePosted(quint8 keycode, bool press)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const Entry entry { keycode, press, qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec };
    std::lock_guard lock(m_mutex);
    // The oldest entry goes before the new one is added: the 65th key pushes out the first.
    if (m_entries.size() == capacity)
        m_entries.removeFirst();
    m_entries.append(entry);
}

QList<InjectedKeyLedger::Entry> InjectedKeyLedger::recent() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

} // namespace sovri
