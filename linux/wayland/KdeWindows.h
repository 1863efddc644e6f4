#pragma once

#include "linux/wayland/NativeWindows.h"

#include <memory>

namespace sovri {

class WaylandSideChannel;

// KDE Plasma's windows, from KWin's window management through the Wayland side channel, which
// keeps the list current on its own thread. KWin offers it only to the installed program (its
// desktop file's X-KDE-Wayland-Interfaces); without it every answer is "none". It does not say
// which windows XWayland serves, so `xwayland` stays false.
class KdeWindows final : public NativeWindows {
public:
    explicit KdeWindows(std::shared_ptr<WaylandSideChannel> channel);

    std::optional<NativeWindow> active() override;
    bool activate(qint32 processIdentifier, const std::optional<QString>& appId) override;
    // From the window states the channel's thread takes in (a window that becomes active).
    std::shared_ptr<void> watchFocus(std::function<void()> changed) override;

private:
    std::shared_ptr<WaylandSideChannel> m_channel;
};

}  // namespace sovri
