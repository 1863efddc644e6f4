/*
 * Keeps the last stored value, the one being written and the newest one waiting behind it. The
 * caller does the writing: a value returned by enqueue, rewrite or didSave has to be saved, and
 * its outcome reported through didSave or didFail with an equal value, or everything later stays
 * queued.
 */
#include "core/storage/repositories/PreferenceSaveQueue.h"

namespace sovri {

PreferenceSaveQueue::PreferenceSaveQueue(UserPreferences confirmed) : m_confirmed(std::move(confirmed)) {}

const UserPreferences& PreferenceSaveQueue::newest() const
{
    if (m_queued)
        return *m_queued;
    if (m_inFlight)
        return *m_inFlight;
    return m_confirmed;
}

void PreferenceSaveQueue::reset(UserPreferences confirmed)
{
    m_confirmed = std::move(confirmed);
    m_inFlight.reset();
    m_queued.reset();
}

std::optional<UserPreferences> PreferenceSaveQueue::enqueue(const UserPreferences& preferences)
{
    // With A confirmed, enqueue(B) returns B. C and then D, enqueued during that save, return
    // nothing, and D replaces C. didSave(B) then returns D, so C is never written.
    if (!m_inFlight) {
        if (preferences == m_confirmed)
            return std::nullopt;
        m_inFlight = preferences;
        return preferences;
    }
    // During a save the comparison is with the value being written, so that going back to the
    // stored value is still written after it.
    if (preferences == *m_inFlight)
        m_queued.reset();
    else
        m_queued = preferences;
    return std::nullopt;
}

std::optional<UserPreferences> PreferenceSaveQueue::rewrite(const UserPreferences& preferences)
{
    if (m_inFlight)
        return enqueue(preferences);
    m_inFlight = preferences;
    return preferences;
}

std::optional<UserPreferences> PreferenceSaveQueue::didSave(const UserPreferences& preferences)
{
    if (!m_inFlight || preferences != *m_inFlight)
        return std::nullopt;  // stale or doubled report
    m_confirmed = std::move(*m_inFlight);
    m_inFlight = std::exchange(m_queued, std::nullopt);
    return m_inFlight;
}

std::optional<UserPreferences> PreferenceSaveQueue::didFail(const UserPreferences& preferences)
{
    if (!m_inFlight || preferences != *m_inFlight)
        return std::nullopt;
    // The waiting value is dropped as well, so newest() agrees with the confirmed value returned
    // here.
    m_inFlight.reset();
    m_queued.reset();
    return m_confirmed;
}

}  // namespace sovri
