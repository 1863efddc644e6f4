#pragma once

#include "linux/input/KeystrokePosting.h"

#include <memory>

namespace sovri {

class WaylandSideChannel;

// The paste keystroke into a native Wayland window, through the side channel's own keyboard
// (sway's virtual keyboard, KWin's fake input): a device apart from the user's, so keys the user
// still holds do not join the chord. Each post waits for the compositor's round trip.
class WaylandKeystrokePoster final : public KeystrokePosting {
public:
    explicit WaylandKeystrokePoster(std::shared_ptr<WaylandSideChannel> channel) : m_channel(std::move(channel)) {}

    // No preflight of its own: a compositor without a keyboard for us fails the post.
    bool postingAllowed() override { return true; }
    bool post(const QList<KeyChord>& chords) override;

private:
    std::shared_ptr<WaylandSideChannel> m_channel;
};

}  // namespace sovri
