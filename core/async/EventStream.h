#pragma once

#include "core/async/CancellationError.h"
#include "core/async/CancellationToken.h"
#include "core/async/ThreadResumer.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace sovri {

// How many values a stream holds while its consumer is behind, and what happens beyond that.
struct EventStreamBuffering {
    // No limit: for streams whose producer cannot outrun its consumer for long.
    static EventStreamBuffering unbounded() { return {}; }
    // At most `limit` values; when full, a new value is dropped (the oldest stay) and the producer
    // is told so, so that it can end the stream instead of losing data silently.
    static EventStreamBuffering keepingOldest(qsizetype limit) { return {limit, false}; }
    // At most `limit` values; when full, the oldest waiting value makes room for the new one: for
    // streams where only the latest values matter (meters). Counted as a drop, never reported.
    static EventStreamBuffering keepingNewest(qsizetype limit) { return {limit, true}; }

    std::optional<qsizetype> limit;
    bool keepNewest = false;

    friend bool operator==(const EventStreamBuffering&, const EventStreamBuffering&) = default;
};

// What became of one pushed value.
enum class EventStreamPush {
    enqueued,
    dropped,     // the buffer was full
    terminated,  // the stream was finished, or its consumer is gone
};

template<typename T> class EventStreamProducer;

// The consuming end of a stream of values: one consumer awaits the next value or the end, while
// any number of producers push from any thread. Values arrive in the order they were pushed (per
// producing thread). Move-only: there is exactly one consumer.
template<typename T> class EventStream {
public:
    struct Channel;

    // A connected pair; the stream ends when `finish` is called or the last producer copy is gone.
    static std::pair<EventStream, EventStreamProducer<T>> make(EventStreamBuffering buffering)
    {
        auto channel = std::make_shared<Channel>(buffering);
        return {EventStream(channel), EventStreamProducer<T>(channel)};
    }

    EventStream(EventStream&&) noexcept = default;
    EventStream& operator=(EventStream&& other) noexcept
    {
        if (this != &other) {
            release();
            m_channel = std::move(other.m_channel);
        }
        return *this;
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    ~EventStream() { release(); }

    // The next value; absent once the stream finished normally and every buffered value was taken;
    // throws the error it finished with instead. Throws CancellationError when `token` is
    // cancelled first (a value pushed meanwhile stays for the next call). The consumer resumes on
    // its own thread, which must run a Qt event loop.
    QCoro::Task<std::optional<T>> next(CancellationToken token = CancellationToken::none())
    {
        co_return co_await NextAwaiter(m_channel, std::move(token));
    }

    // Values dropped so far because the buffer was full.
    qsizetype droppedCount() const
    {
        std::lock_guard lock(m_channel->mutex);
        return m_channel->dropped;
    }

    // Shared by both ends.
    struct Channel {
        explicit Channel(EventStreamBuffering buffering) : buffering(buffering) {}

        EventStreamPush push(T value)
        {
            std::unique_ptr<Waiter> waiter;
            {
                std::lock_guard lock(mutex);
                if (finished || consumerGone)
                    return EventStreamPush::terminated;
                if (buffering.limit && qsizetype(values.size()) >= *buffering.limit) {
                    ++dropped;
                    if (!buffering.keepNewest || values.empty())
                        return EventStreamPush::dropped;
                    values.pop_front();
                }
                values.push_back(std::move(value));
                waiter = takeWaiter();
            }
            wake(std::move(waiter));
            return EventStreamPush::enqueued;
        }

        void finish(std::exception_ptr withError)
        {
            std::unique_ptr<Waiter> waiter;
            {
                std::lock_guard lock(mutex);
                if (finished)
                    return;
                finished = true;
                error = std::move(withError);
                waiter = takeWaiter();
            }
            wake(std::move(waiter));
        }

        struct Waiter {
            std::coroutine_handle<> consumer;
            ThreadResumer resumer;  // made on the consumer's thread
            bool* cancelled = nullptr;
        };

        // Under the lock: whoever takes the waiter is the one who resumes it.
        std::unique_ptr<Waiter> takeWaiter() { return std::move(waiter); }

        // Outside the lock. The waiter is freed here; the consumer owns nothing of it.
        static void wake(std::unique_ptr<Waiter> waiter)
        {
            if (waiter)
                waiter->resumer.resume(waiter->consumer);
        }

        mutable std::mutex mutex;
        const EventStreamBuffering buffering;
        std::deque<T> values;
        qsizetype dropped = 0;
        bool finished = false;
        bool consumerGone = false;
        std::exception_ptr error;
        std::unique_ptr<Waiter> waiter;
    };

private:
    explicit EventStream(std::shared_ptr<Channel> channel) : m_channel(std::move(channel)) {}

    void release()
    {
        if (!m_channel)
            return;
        std::lock_guard lock(m_channel->mutex);
        m_channel->consumerGone = true;
        m_channel->values.clear();
    }

    class NextAwaiter {
    public:
        NextAwaiter(std::shared_ptr<Channel> channel, CancellationToken token)
            : m_channel(std::move(channel)), m_token(std::move(token)) {}

        bool await_ready()
        {
            if (m_token.isCancelled()) {
                m_cancelled = true;
                return true;
            }
            std::lock_guard lock(m_channel->mutex);
            return hasOutcome();
        }

        bool await_suspend(std::coroutine_handle<> consumer)
        {
            {
                std::lock_guard lock(m_channel->mutex);
                if (m_channel->waiter)
                    throw std::logic_error("EventStream: next() awaited twice at once");
                if (hasOutcome())
                    return false;  // a value arrived since await_ready
                auto waiter = std::make_unique<typename Channel::Waiter>();
                waiter->consumer = consumer;
                waiter->cancelled = &m_cancelled;
                m_channel->waiter = std::move(waiter);
            }
            // May run at once when the token was cancelled meanwhile; the resumption is queued
            // either way, so the consumer is suspended before it resumes.
            m_registration = m_token.onCancel([channel = m_channel.get()] {
                std::unique_ptr<typename Channel::Waiter> waiter;
                {
                    std::lock_guard lock(channel->mutex);
                    waiter = channel->takeWaiter();
                    if (waiter)
                        *waiter->cancelled = true;
                }
                Channel::wake(std::move(waiter));
            });
            return true;
        }

        std::optional<T> await_resume()
        {
            // Deregister first: waits for a cancellation callback still running on another thread.
            m_registration.reset();
            if (m_cancelled)
                throw CancellationError();
            std::lock_guard lock(m_channel->mutex);
            if (!m_channel->values.empty()) {
                T value = std::move(m_channel->values.front());
                m_channel->values.pop_front();
                return value;
            }
            if (m_channel->error)
                std::rethrow_exception(m_channel->error);
            return std::nullopt;
        }

    private:
        bool hasOutcome() const { return !m_channel->values.empty() || m_channel->finished; }

        std::shared_ptr<Channel> m_channel;
        CancellationToken m_token;
        CancellationRegistration m_registration;
        bool m_cancelled = false;
    };

    std::shared_ptr<Channel> m_channel;
};

// The producing end: copy it to every thread that pushes. finish() ends the stream for the
// consumer once it has taken the buffered values; when the last copy is destroyed without it, the
// stream finishes normally, so that a consumer never waits for a producer that is gone.
template<typename T> class EventStreamProducer {
public:
    EventStreamPush push(T value) const { return m_life->channel->push(std::move(value)); }
    void finish() const { m_life->channel->finish(nullptr); }
    void finish(std::exception_ptr error) const { m_life->channel->finish(std::move(error)); }
    template<typename Error> void finishWithError(Error error) const
    {
        finish(std::make_exception_ptr(std::move(error)));
    }

private:
    friend class EventStream<T>;
    using Channel = typename EventStream<T>::Channel;

    struct Life {
        explicit Life(std::shared_ptr<Channel> channel) : channel(std::move(channel)) {}
        ~Life() { channel->finish(nullptr); }
        std::shared_ptr<Channel> channel;
    };

    explicit EventStreamProducer(std::shared_ptr<Channel> channel)
        : m_life(std::make_shared<Life>(std::move(channel))) {}

    std::shared_ptr<Life> m_life;
};

}  // namespace sovri
