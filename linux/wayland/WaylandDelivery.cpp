#include "linux/wayland/WaylandDelivery.h"

#include "linux/accessibility/DesktopFocus.h"
#include "linux/clipboard/PasteboardRecoveryTextCopier.h"
#include "linux/clipboard/WaylandSelectionPasteboard.h"
#include "linux/input/RemoteDesktopKeystrokePoster.h"
#include "linux/input/WaylandKeystrokePoster.h"
#include "linux/wayland/KdeWindows.h"
#include "linux/wayland/RemoteDesktopKeyboard.h"
#include "linux/wayland/SwayWindows.h"

namespace sovri {

namespace {

// sway and KWin: the compositor's clipboard and a keyboard of our own, both on the side channel.
void routeThroughChannel(WaylandDelivery& delivery)
{
    auto pasteboard = std::make_shared<WaylandSelectionPasteboard>(delivery.channel);
    AccessibilityTextDeliverer::Platform::NativeRoute route;
    route.pasteboard = pasteboard;
    route.keystrokes = std::make_shared<WaylandKeystrokePoster>(delivery.channel);
    route.clipboardFetched = [weak = std::weak_ptr<WaylandSelectionPasteboard>(pasteboard)] {
        const auto strong = weak.lock();
        return strong && strong->fetchedSinceWrite();
    };
    delivery.route = std::move(route);
    delivery.recovery = std::make_shared<WaylandRecoveryTextCopier>(delivery.channel);
}

}  // namespace

WaylandDelivery WaylandDelivery::forDesktop(DesktopShortcutKind kind, WaylandSideChannel::Notices notices)
{
    WaylandDelivery delivery;
    switch (kind) {
    case DesktopShortcutKind::sway:
        delivery.channel = std::make_shared<WaylandSideChannel>(std::move(notices));
        delivery.windows = std::make_shared<SwayWindows>();
        routeThroughChannel(delivery);
        break;
    case DesktopShortcutKind::gnome: {
        // GNOME hands X11's clipboard to native windows; the keys come from the portal's keyboard,
        // whose session (and its dialog) waits for the first paste into such a window.
        AccessibilityTextDeliverer::Platform::NativeRoute route;
        route.keystrokes = std::make_shared<RemoteDesktopKeystrokePoster>(std::make_shared<RemoteDesktopKeyboard>(),
                                                                          std::move(notices));
        delivery.route = std::move(route);
        break;
    }
    case DesktopShortcutKind::kde:
        // KWin grants fake input and its window list to the installed program (its desktop file).
        delivery.channel = std::make_shared<WaylandSideChannel>(std::move(notices));
        delivery.windows = std::make_shared<KdeWindows>(delivery.channel);
        routeThroughChannel(delivery);
        break;
    case DesktopShortcutKind::none: break;
    }
    return delivery;
}

void WaylandDelivery::install() const
{
    if (route)
        DesktopFocus::useWaylandSession(windows);
}

}  // namespace sovri
