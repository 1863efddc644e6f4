#pragma once

// The tray panel over the compositor's windows the desktop's focus readings were pointed at, for
// the tests of a desktop that shows its windows (sway, KWin).

#include "tests/delivery/TargetWindow.h"
#include "tests/support/VirtualClock.h"

#include "app/panel/MenuBarPanelFocus.h"
#include "app/panel/X11PanelWorkspace.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace sovri {

// `focus` moves the compositor's focus between two native windows, which sends X11 nothing: each
// switch is announced once, with the new frontmost process, which becomes the panel's target.
inline void verifyPanelFollowsNativeSwitches(const TargetWindow& first, const TargetWindow& second,
                                             const std::function<bool(const TargetWindow&)>& focus)
{
    constexpr int timeout = 30000;
    QVERIFY(focus(first));
    auto workspace = std::make_shared<X11PanelWorkspace>();
    MenuBarPanelFocus panel(workspace, std::make_shared<VirtualClock>());
    QSignalSpy announced(workspace.get(), &PanelWorkspace::applicationActivated);
    panel.startObservingActivations();
    QTRY_VERIFY_WITH_TIMEOUT(workspace->isObserving(), timeout);
    QTRY_COMPARE_WITH_TIMEOUT(panel.targetApplication(), std::optional(first.pid()), timeout);
    // Of these two windows only: the session's X server may announce windows of its own.
    const auto targets = [&] {
        QList<qint32> seen;
        for (const QList<QVariant>& signal : std::as_const(announced)) {
            const qint32 pid = signal.at(0).value<std::optional<qint32>>().value_or(0);
            if (pid == first.pid() || pid == second.pid())
                seen << pid;
        }
        return seen;
    };

    QVERIFY(focus(second));
    QTRY_COMPARE_WITH_TIMEOUT(targets(), QList<qint32>{second.pid()}, timeout);
    QTRY_COMPARE_WITH_TIMEOUT(panel.targetApplication(), std::optional(second.pid()), timeout);
    QVERIFY(focus(first));
    QTRY_COMPARE_WITH_TIMEOUT(targets(), (QList<qint32>{second.pid(), first.pid()}), timeout);
    QTRY_COMPARE_WITH_TIMEOUT(panel.targetApplication(), std::optional(first.pid()), timeout);
}

}  // namespace sovri
