#pragma once

#include "core/model/UserFacingError.h"

#include <exception>

namespace sovri {

// Thrown into the awaiting caller when its cancellation token was cancelled before the work
// finished. Callers that show cancellation to the user mostly have their own text; one that does
// not shows the shared "已取消".
class CancellationError : public std::exception, public UserFacingError {
public:
    const char* what() const noexcept override { return "cancelled"; }
    QString errorDescription() const override;

    // True when `error` holds a CancellationError.
    static bool isHeldBy(const std::exception_ptr& error);
};

}  // namespace sovri
