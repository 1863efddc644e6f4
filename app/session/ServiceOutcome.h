#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace sovri {

// What one service call gave: its value, or the exception it threw.
template<typename T> struct ServiceOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs one operation of a service and hands back its outcome instead of throwing. The call holds
// its own reference to the service, so that it may outlive the session that started it.
template<typename Service, typename T, typename... Parameters, typename... Arguments>
QCoro::Task<ServiceOutcome<T>> callService(std::shared_ptr<Service> service,
                                           QCoro::Task<T> (Service::*operation)(Parameters...), Arguments... arguments)
{
    ServiceOutcome<T> outcome;
    try {
        outcome.value = co_await ((*service).*operation)(std::move(arguments)...);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

}  // namespace sovri
