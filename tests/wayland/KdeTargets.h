#pragma once

// The delivery tests' target windows as native Wayland clients of a headless KWin, focused through
// KWin's window management, and the user's copy in one, for the tests that deliver into native
// windows under KDE Plasma.

#include "SideChannelChecks.h"
#include "tests/delivery/TargetWindow.h"

#include "linux/wayland/NativeWindows.h"

#include <memory>

namespace sovri {

// KWin gives a new window the focus only now and then: asked again until it has it.
inline bool focusKdeTarget(NativeWindows& windows, qint32 pid)
{
    return spinUntil(
        [&] {
            if (const auto active = windows.active(); active && active->processIdentifier == pid)
                return true;
            windows.activate(pid, std::nullopt);
            return false;
        },
        15000);
}

// A target on KWin's socket (WAYLAND_DISPLAY; this process stays on its X display), focused there.
inline std::unique_ptr<TargetWindow> startKdeTarget(NativeWindows& windows, const QStringList& arguments,
                                                    TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt)
{
    auto target = startWaylandTarget(arguments, toolkit);
    return target && focusKdeTarget(windows, target->pid()) ? std::move(target) : nullptr;
}

// The user copies `plain` and `rich` (application/x-sovri-test) in the Qt `target`: KWin takes the
// selection of the focused window only.
inline bool userCopiesInKdeTarget(NativeWindows& windows, TargetWindow& target, const QByteArray& plain,
                                  const QByteArray& rich)
{
    return focusKdeTarget(windows, target.pid()) && target.command("copy " + plain.toHex() + ' ' + rich.toHex()) == "ok"
           && spinUntil(
               [&] {
                   return sidechannel::wlPaste({QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("text/plain")})
                          == plain;
               },
               15000);
}

}  // namespace sovri
