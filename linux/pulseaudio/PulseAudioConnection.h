#pragma once

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <QString>

#include <chrono>
#include <functional>

namespace sovri {

// One client connection to the sound server: a libpulse threaded main loop and a context on it.
// Every call here is synchronous and safe from any thread except the main loop's own (the
// callbacks'); a request the server does not answer within the deadline is abandoned. A connection
// that the server dropped is made anew by the next ensureConnected().
class PulseAudioConnection {
public:
    explicit PulseAudioConnection(QString clientName = QStringLiteral("Sovri"),
                                  std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    // Connected now, connecting again first when the server had dropped the connection.
    bool ensureConnected();

    // Holds the main loop's lock; everything that touches the context or its streams does.
    class Lock {
    public:
        explicit Lock(PulseAudioConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Under the lock: the context, null when not connected.
    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    // Under the lock: waits for `operation` to end (and releases it); false when it did not
    // complete within the deadline or the connection failed meanwhile.
    bool await(pa_operation* operation);
    // Under the lock: waits until `done` answers true, for requests answered through another
    // object's state (a stream); false at the deadline.
    bool awaitCondition(const std::function<bool()>& done);
    // From a callback on the main loop: wakes whoever waits in await().
    void signal() { pa_threaded_mainloop_signal(m_mainloop, 0); }
    // Under the lock: the context's last error code (PA_ERR_*), or PA_ERR_CONNECTIONREFUSED when
    // there is no context.
    int lastError() const;

    // Under the lock, connected: the server's events of `mask` go to `handler`, on the main loop's
    // thread (so the handler must only record or hand over what it sees). An empty handler ends the
    // subscription.
    using ChangeHandler = std::function<void(pa_subscription_event_type_t type, uint32_t index)>;
    bool subscribe(pa_subscription_mask_t mask, ChangeHandler handler);

private:
    // Under the lock: a new context that starts connecting.
    bool connect();
    void disconnect();
    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);

    const QString m_clientName;
    const std::chrono::milliseconds m_deadline;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    ChangeHandler m_changeHandler;
};

}  // namespace sovri
