#pragma once

// The delivery tests' target window as a native Wayland client of a headless sway, and the user's
// copy in it, for the tests that deliver into native windows.

#include "HeadlessSway.h"
#include "SideChannelChecks.h"
#include "SwayVirtualInput.h"
#include "tests/delivery/TargetWindow.h"

#include <memory>

namespace sovri {

// sway started headless with a virtual keyboard on it, as a user's; the reason when not.
inline QString startSwayWithKeyboard(std::unique_ptr<HeadlessSway>& sway, std::unique_ptr<SwayVirtualInput>& input)
{
    sway = std::make_unique<HeadlessSway>();
    QString error;
    if (!sway->start({}, &error))
        return QStringLiteral("sway does not start headless: ") + error;
    input = std::make_unique<SwayVirtualInput>();
    if (!input->connect(sway->waylandDisplay(), &error))
        return error;
    return {};
}

// Moves sway's focus to the target's main window (not its second one).
inline bool focusSwayTarget(const HeadlessSway& sway, const TargetWindow& target)
{
    return spinUntil(
        [&] {
            sway.swaymsg({QStringLiteral("[pid=%1 title=\"^Sovri Target$\"] focus").arg(target.pid())});
            return sway.focusedPid() == target.pid();
        },
        10000);
}

// A target on sway's socket (this process stays on its own display), focused there.
inline std::unique_ptr<TargetWindow> startSwayTarget(const HeadlessSway& sway, QStringList arguments,
                                                     TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt)
{
    auto target = startWaylandTarget(arguments, toolkit);
    return target && focusSwayTarget(sway, *target) ? std::move(target) : nullptr;
}

// The user copies `plain` and `rich` (application/x-sovri-test) in `target`: sway takes a window's
// selection only after an input event newer than the last selection, and the key may reach the
// window after the command does, so the copy is made again until the compositor has it.
inline bool userCopiesInSwayTarget(const HeadlessSway& sway, SwayVirtualInput& input, TargetWindow& target,
                                   const QByteArray& plain, const QByteArray& rich)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!focusSwayTarget(sway, target) || !input.chord({QStringLiteral("Control_L"), QStringLiteral("c")}))
            return false;
        if (target.command("copy " + plain.toHex() + ' ' + rich.toHex()) != "ok")
            return false;
        const auto copied = [&] {
            return sidechannel::wlPaste({QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("text/plain")})
                   == plain;
        };
        if (spinUntil(copied, 2000))
            return true;
    }
    return false;
}

}  // namespace sovri
