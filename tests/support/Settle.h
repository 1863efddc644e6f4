#pragma once

// Runs a task to its end in a nested event loop and hands back its value or its exception
// (QCoro::waitFor would wait forever for a task that throws).

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

template<typename T> struct Settled {
    std::optional<T> value;
    std::exception_ptr error;

    // The exception as E, or absent when there was none or another kind.
    template<typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template<typename T> using SettledOf = Settled<std::conditional_t<std::is_void_v<T>, bool, T>>;

// The task's outcome once it ends, for a test that lets it run while it does other things; a task
// without a value settles to a Settled<bool> whose value is true on success.
template<typename T> QCoro::Task<SettledOf<T>> settledOf(QCoro::Task<T> task)
{
    SettledOf<T> settled;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            settled.value = true;
        } else {
            settled.value = co_await task;
        }
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

// The same, waited for here.
template<typename T> auto settle(QCoro::Task<T> task)
{
    return QCoro::waitFor(settledOf(std::move(task)));
}

// The task's value, or its exception rethrown here.
template<typename T> T awaitTask(QCoro::Task<T> task)
{
    auto settled = settle(std::move(task));
    if (settled.error)
        std::rethrow_exception(settled.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*settled.value);
}

// Delivers what is posted now and what that posts in turn, deferred deletes included: a destroyed
// session's cancelled tasks end through posted resumptions, and a closed Qt Quick window frees its
// textures by deleteLater; both must run before the program (or the clock) goes.
inline void settlePostedEvents()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
