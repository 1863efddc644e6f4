/*
 * Supplies the translated cancellation text and recognises the error inside an exception_ptr.
 */
#include "core/async/CancellationError.h"

#include <QCoreApplication>

namespace sovri {

QString CancellationError::errorDescription() const { return QCoreApplication::translate("Localizable", "已取消"); }

bool CancellationError::isHeldBy(const std::exception_ptr& error)
{
    try {
        // Rethrowing is how the held type is found; `error` must not be null.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace sovri
