/*
 * Forwards chords to the side channel and returns its answer unchanged.
 */
#include "linux/input/WaylandKeystrokePoster.h"

#include "linux/wayland/WaylandSideChannel.h"

namespace sovri {

bool WaylandKeystrokePoster::post(const QList<KeyChord>& chords)
{
    return m_channel->sendKeys(chords);
}

}  // namespace sovri
