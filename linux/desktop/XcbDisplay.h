#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace sovri {

// A connection of its own to `display` (none: $DISPLAY) and its default screen; both null without
// a display. The caller disconnects.
struct XcbDisplay {
    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;

    static XcbDisplay open(const QByteArray& display = {});
};

}  // namespace sovri
