#pragma once

#include <exception>

namespace sovri {

// Thrown into the awaiting caller when its cancellation token was cancelled before the work
// finished. Carries no text: callers that show cancellation to the user have their own.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

}  // namespace sovri
