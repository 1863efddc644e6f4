/*
 * Turns libpulse's asynchronous calls into blocking ones. A caller takes the main loop's lock,
 * starts a request and sleeps in awaitCondition() until a callback on the loop's thread signals.
 * Context changes, finished operations and deadlines all wake the same waiters, so each waiter
 * tests its own condition again after waking. The loop lives as long as the object, while the
 * context on it is replaced when it fails.
 */
#include "linux/pulseaudio/PulseAudioConnection.h"

#include <pulse/mainloop-api.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

namespace sovri {

namespace {

// A deadline on the main loop: when it passes, the waiter is woken and sees `expired`.
struct Deadline {
    PulseAudioConnection* connection = nullptr;
    pa_time_event* event = nullptr;
    bool expired = false;

    Deadline(PulseAudioConnection& owner, std::chrono::milliseconds after) : connection(&owner)
    {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(owner.mainloop());
        timeval when;
        // The timer takes an absolute time: 3000 ms becomes 3,000,000 microseconds added to the
        // current time.
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(after.count()) * PA_USEC_PER_MSEC);
        event = api->time_new(api, &when, &Deadline::onExpired, this);
    }
    // Runs while the waiter still holds the lock, so the timer cannot fire on an object that is
    // already gone.
    ~Deadline()
    {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->mainloop());
        if (event)
            api->time_free(event);
    }
    static void onExpired(pa_mainloop_api*, pa_time_event*, const timeval*, void* self)
    {
        auto* deadline = static_cast<Deadline*>(self);
        deadline->expired = true;
        deadline->connection->signal();
    }
};

}  // namespace

PulseAudioConnection::PulseAudioConnection(QString clientName, std::chrono::milliseconds deadline)
    : m_clientName(std::move(clientName)), m_deadline(deadline)
{
    // When the loop cannot be made or started the pointer stays null; ensureConnected() then
    // answers false and Lock does nothing.
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_set_name(m_mainloop, "pulse-client");
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
        return;
    }
    // The answer is not kept: if no server is there now, a later ensureConnected() tries again.
    // This call can block for up to the deadline.
    ensureConnected();
}

PulseAudioConnection::~PulseAudioConnection()
{
    if (!m_mainloop)
        return;
    {
        // The scope lets go of the lock before the loop is stopped. Stopping waits for the loop's
        // thread, which may need the lock to finish.
        Lock lock(*this);
        disconnect();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

PulseAudioConnection::Lock::Lock(PulseAudioConnection& connection) : m_mainloop(connection.m_mainloop)
{
    if (m_mainloop)
        pa_threaded_mainloop_lock(m_mainloop);
}

PulseAudioConnection::Lock::~Lock()
{
    if (m_mainloop)
        pa_threaded_mainloop_unlock(m_mainloop);
}

bool PulseAudioConnection::ensureConnected()
{
    if (!m_mainloop)
        return false;
    Lock lock(*this);
    // A context that is still connecting counts as good, so a second caller waits for it instead
    // of starting another.
    if (!m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
        disconnect();
        if (!connect())
            return false;
    }
    // Connecting, here or in another thread that waits as well (waiting lets go of the lock).
    const bool settled = awaitCondition([this] {
        // Waiting ends when the context is ready, has failed, or was removed by another thread
        // while the lock was released. The return line accepts only the first.
        return !m_context || pa_context_get_state(m_context) == PA_CONTEXT_READY
            || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
    });
    return settled && m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

bool PulseAudioConnection::connect()
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop);
    m_context = pa_context_new(api, m_clientName.toUtf8().constData());
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseAudioConnection::onContextState, this);
    pa_context_set_subscribe_callback(m_context, &PulseAudioConnection::onSubscription, this);
    // Never start a server of our own: the user's session has one, or there is none.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        disconnect();
        return false;
    }
    return true;
}

void PulseAudioConnection::disconnect()
{
    if (!m_context)
        return;
    // The callbacks are detached first because disconnecting changes the context's state, which
    // would otherwise call back into this object.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseAudioConnection::await(pa_operation* operation)
{
    // libpulse returns null when it cannot start a request, so callers can pass its result
    // straight in.
    if (!operation)
        return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseAudioConnection*>(self)->signal(); }, this);
    const bool done = awaitCondition([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // Cancelling keeps the request's own callback from running later, when the data it was given
    // may be gone.
    if (!done)
        pa_operation_cancel(operation);
    // An operation also stops running when it is cancelled, as happens when the context goes away,
    // so only the DONE state counts as success.
    const bool completed = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return completed;
}

bool PulseAudioConnection::awaitCondition(const std::function<bool()>& done)
{
    Deadline deadline(*this, m_deadline);
    // The condition is tested before the deadline, so an answer that arrives together with the
    // expiry still counts.
    while (!done()) {
        if (deadline.expired)
            return false;
        // Releases the lock while asleep and takes it again before returning, so context state
        // read earlier may be out of date afterwards.
        pa_threaded_mainloop_wait(m_mainloop);
    }
    return true;
}

int PulseAudioConnection::lastError() const
{
    return m_context ? pa_context_errno(m_context) : int(PA_ERR_CONNECTIONREFUSED);
}

bool PulseAudioConnection::subscribe(pa_subscription_mask_t mask, ChangeHandler handler)
{
    if (!m_context)
        return false;
    // Set before the request goes out, so the first event already finds its handler. A new context
    // starts without a subscription, so callers must subscribe again after a reconnect.
    m_changeHandler = std::move(handler);
    const auto effective = m_changeHandler ? mask : PA_SUBSCRIPTION_MASK_NULL;
    return await(pa_context_subscribe(m_context, effective, nullptr, nullptr));
}

void PulseAudioConnection::onContextState(pa_context*, void* self)
{
    // Carries no state along: the woken waiter reads the context's state itself under the lock.
    static_cast<PulseAudioConnection*>(self)->signal();
}

void PulseAudioConnection::onSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self)
{
    auto* connection = static_cast<PulseAudioConnection*>(self);
    if (connection->m_changeHandler)
        connection->m_changeHandler(type, index);
}

}  // namespace sovri
