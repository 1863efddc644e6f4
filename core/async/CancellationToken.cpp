/*
 * Implements cancelling and observing on top of std::stop_source, whose state all copies share.
 */
#include "core/async/CancellationToken.h"

#include "core/async/CancellationError.h"

namespace sovri {

bool CancellationToken::cancel() const
{
    return m_source.request_stop();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!canBeCancelled())
        return {};
    // A stop_callback cannot be moved, so it lives on the heap to make the registration movable.
    return CancellationRegistration(
        std::make_unique<CancellationRegistration::Callback>(m_source.get_token(), std::move(callback)));
}

}  // namespace sovri
