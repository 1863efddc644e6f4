#pragma once

#include "core/contracts/RecoveryTextCopying.h"

namespace sovri {

// Leaves a failed delivery's text on the clipboard for the user to paste by hand: plain text only,
// no markers, nothing saved or restored. Runs on the user-interface thread.
class PasteboardRecoveryTextCopier final : public RecoveryTextCopying {
public:
    PasteboardRecoveryTextCopier() = default;

    QCoro::Task<> copyForRecovery(QString text) override;
};

}  // namespace sovri
