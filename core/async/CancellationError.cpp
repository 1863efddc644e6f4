#include "core/async/CancellationError.h"

#include <QCoreApplication>

namespace sovri {

QString CancellationError::errorDescription() const { return QCoreApplication::translate("Localizable", "已取消"); }

}  // namespace sovri
