/*
 * Forwards each window request to the shared Wayland side channel, and answers with no window,
 * false or a null watch when constructed without one.
 */
#include "KdeWindows.h"

#include "linux/wayland/WaylandSideChannel.h"

#include <utility>

namespace sovri {

KdeWindows::KdeWindows(std::shared_ptr<WaylandSideChannel> channel) : m_channel(std::move(channel)) {}

std::optional<NativeWindow> KdeWindows::active()
{
    return m_channel ? m_channel->activeWindow() : std::nullopt;
}

bool KdeWindows::activate(qint32 processIdentifier, const std::optional<QString>& appId)
{
    return m_channel && m_channel->activateWindow(processIdentifier, appId);
}

std::shared_ptr<void> KdeWindows::watchFocus(std::function<void()> changed)
{
    // The caller must check for null, which means `changed` was dropped and will not be called.
    return m_channel ? m_channel->watchActiveWindow(std::move(changed)) : nullptr;
}

}  // namespace sovri
