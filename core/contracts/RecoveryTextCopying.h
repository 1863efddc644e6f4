#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace sovri {

// Leaves text on the clipboard for the user to paste when delivery failed (held as `recoveryText`).
class RecoveryTextCopying {
public:
    virtual ~RecoveryTextCopying() = default;

    virtual QCoro::Task<> copyForRecovery(QString text) = 0;
};

}  // namespace sovri
