#pragma once

#include "core/contracts/RecoveryTextCopying.h"
#include "linux/delivery/AccessibilityTextDeliverer.h"
#include "linux/hotkeys/DesktopShortcuts.h"
#include "linux/wayland/NativeWindows.h"
#include "linux/wayland/WaylandSideChannel.h"

#include <memory>
#include <optional>

namespace sovri {

// What a Wayland session adds to text delivery, per desktop (told apart as the shortcuts are): the
// compositor's windows, for the frontmost application and to bring a target back, and the route
// of native windows, their clipboard and their keys. Empty outside a Wayland session and on other
// compositors, where X11 serves alone.
struct WaylandDelivery {
    std::shared_ptr<WaylandSideChannel> channel;  // sway, KWin
    std::shared_ptr<NativeWindows> windows;       // sway, KWin; GNOME shows no client its windows
    std::optional<AccessibilityTextDeliverer::Platform::NativeRoute> route;
    std::shared_ptr<RecoveryTextCopying> recovery;  // none: X11's clipboard serves (GNOME bridges it)

    // On the user-interface thread (GNOME's portal keyboard lives there); `notices` from any thread.
    static WaylandDelivery forDesktop(DesktopShortcutKind kind, WaylandSideChannel::Notices notices);
    // Points the desktop's focus readings at the compositor (once, before the first reading).
    void install() const;
};

}  // namespace sovri
