#include "linux/wayland/NativeWindows.h"

#include <utility>

namespace sovri {

namespace {

// Removes its callback when the last owner lets it go.
class FocusWatch {
public:
    explicit FocusWatch(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ~FocusWatch() { m_remove(); }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

private:
    std::function<void()> m_remove;
};

}  // namespace

std::shared_ptr<void> FocusWatchers::add(std::function<void()> changed)
{
    quint64 key = 0;
    {
        std::lock_guard lock(m_state->mutex);
        key = ++m_state->added;
        m_state->watches.emplace(key, std::move(changed));
    }
    // The state, not the watchers: a watch may outlive the compositor connection that made it.
    return std::make_shared<FocusWatch>([state = m_state, key] {
        std::lock_guard lock(state->mutex);
        state->watches.erase(key);
    });
}

void FocusWatchers::notify()
{
    std::lock_guard lock(m_state->mutex);
    for (const auto& [key, changed] : m_state->watches)
        changed();
}

bool FocusWatchers::empty() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->watches.empty();
}

}  // namespace sovri
