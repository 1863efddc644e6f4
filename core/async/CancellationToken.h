#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace sovri {

// Keeps a stop callback registered; destroying it deregisters the callback. When the callback is
// running on another thread at that moment, destruction waits for it to return.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&&) noexcept = default;
    CancellationRegistration& operator=(CancellationRegistration&&) noexcept = default;

    // Deregisters now instead of at destruction.
    void reset() { m_callback.reset(); }

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    explicit CancellationRegistration(std::unique_ptr<Callback> callback) : m_callback(std::move(callback)) {}

    std::unique_ptr<Callback> m_callback;
};

// One cancellable piece of work, shared by copying: the owner keeps a copy to cancel, the work and
// the awaitables it uses keep theirs to observe. Cancellation is a request: it runs the registered
// callbacks (abort the reply, stop the timer, set the flag a worker polls) and nothing else.
class CancellationToken {
public:
    // A fresh token that can be cancelled.
    CancellationToken() = default;
    // A token that is never cancelled, for callers with nothing to cancel; costs no allocation.
    static CancellationToken none() { return CancellationToken(std::stop_source(std::nostopstate)); }

    // Requests cancellation; only the first call runs the callbacks, on the calling thread.
    // Returns true for that first call.
    bool cancel() const;

    bool isCancelled() const { return m_source.stop_requested(); }
    bool canBeCancelled() const { return m_source.stop_possible(); }
    // Throws CancellationError once cancelled.
    void throwIfCancelled() const;

    // Registers `callback` to run once on cancellation: at once on this thread when the token is
    // already cancelled, else on the thread that cancels. Never runs for a token made by none().
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

    std::stop_token stopToken() const { return m_source.get_token(); }

    // Copies of one token compare equal.
    friend bool operator==(const CancellationToken&, const CancellationToken&) = default;

private:
    explicit CancellationToken(std::stop_source source) : m_source(std::move(source)) {}

    // Mutable: cancelling goes through a copy that callers hold as const.
    mutable std::stop_source m_source;
};

}  // namespace sovri
