#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

// Runs a task to its end in a nested event loop and hands back its result or rethrows its error
// (QCoro::waitFor never returns when the task throws).
template<typename T> T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr* failure) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (...) {
                *failure = std::current_exception();
            }
        }(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T>* value, std::exception_ptr* failure) -> QCoro::Task<void> {
            try {
                value->emplace(co_await std::move(inner));
            } catch (...) {
                *failure = std::current_exception();
            }
        }(std::move(task), &result, &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}
