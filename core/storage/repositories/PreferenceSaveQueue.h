#pragma once

#include "core/model/preferences/UserPreferences.h"

#include <optional>

namespace sovri {

// Decides which preferences value the session writes next, so that at most one save runs, a
// burst of changes ends in one write of the newest value, and a failed save says what to fall
// back to. A plain value on the session's thread; it does no input or output.
class PreferenceSaveQueue {
public:
    explicit PreferenceSaveQueue(UserPreferences confirmed = UserPreferences());

    const UserPreferences& confirmed() const { return m_confirmed; }
    const std::optional<UserPreferences>& inFlight() const { return m_inFlight; }
    const std::optional<UserPreferences>& queued() const { return m_queued; }
    // What the user last asked for: queued, else in flight, else confirmed.
    const UserPreferences& newest() const;

    void reset(UserPreferences confirmed);
    // The value to save now, if any.
    std::optional<UserPreferences> enqueue(const UserPreferences& preferences);
    // As enqueue, but with nothing in flight the value is written even when it is the confirmed
    // one (a write whose secret the store refused is tried again).
    std::optional<UserPreferences> rewrite(const UserPreferences& preferences);
    // The next value to save, if any.
    std::optional<UserPreferences> didSave(const UserPreferences& preferences);
    // The confirmed value to fall back to, when `preferences` was the one in flight.
    std::optional<UserPreferences> didFail(const UserPreferences& preferences);

private:
    UserPreferences m_confirmed;
    std::optional<UserPreferences> m_inFlight;
    std::optional<UserPreferences> m_queued;
};

}  // namespace sovri
