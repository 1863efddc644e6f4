#pragma once

#include "core/contracts/RecoveryTextCopying.h"

#include <memory>

namespace sovri {

// Leaves a failed delivery's text on the clipboard for the user to paste by hand: plain text only,
// no markers, nothing saved or restored. Runs on the user-interface thread.
class PasteboardRecoveryTextCopier final : public RecoveryTextCopying {
public:
    PasteboardRecoveryTextCopier() = default;

    QCoro::Task<> copyForRecovery(QString text) override;
};

class SerialExecutor;
class WaylandSideChannel;

// The same where the compositor keeps XWayland's clipboard from native windows (sway, KWin): the
// text goes to the compositor's own clipboard through data-control (which XWayland's clients get
// too), and to X11's only when that fails.
class WaylandRecoveryTextCopier final : public RecoveryTextCopying {
public:
    explicit WaylandRecoveryTextCopier(std::shared_ptr<WaylandSideChannel> channel);
    ~WaylandRecoveryTextCopier() override;

    QCoro::Task<> copyForRecovery(QString text) override;

private:
    std::shared_ptr<WaylandSideChannel> m_channel;
    std::shared_ptr<SerialExecutor> m_writer;
    PasteboardRecoveryTextCopier m_x11;
};

}  // namespace sovri
