#pragma once

#include <optional>

namespace sovri {

// Whether a compositing manager runs on the application's screen: someone owns the selection
// _NET_WM_CM_S<screen>. Without one, a window's see-through pixels show black. One round trip on
// the application's own X connection; absent without the xcb platform.
class X11CompositingManager {
public:
    static std::optional<bool> isRunning();
};

}  // namespace sovri
