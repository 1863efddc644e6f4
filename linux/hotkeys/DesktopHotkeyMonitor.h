#pragma once

#include "core/contracts/HotkeyMonitoring.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "linux/hotkeys/DesktopShortcuts.h"

#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QSet>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sovri {

// The Wayland desktop whose own shortcut mechanism a session should use: a Wayland session
// (XDG_SESSION_TYPE, or WAYLAND_DISPLAY set) of GNOME, KDE or sway by XDG_CURRENT_DESKTOP (a list);
// none for X11 sessions and for other compositors.
DesktopShortcutKind desktopShortcutKind(const QProcessEnvironment& environment);

// The shortcut monitor of a Wayland session: X RECORD (the X11 monitor, unchanged) for the keys of
// X11 applications, and the desktop's own mechanism for every other window, behind one handler.
// Where both see one gesture (a modifier tap in an X11 window reaches the compositor and XWayland
// alike) it is one trigger: a report for a shortcut from one side is dropped when the other side
// reported that shortcut within the merge window and that report was not yet matched. The desktop's
// reports become triggers here: pressed and released give a hold, tapped a toggle.
class DesktopHotkeyMonitor final : public HotkeyMonitoring {
public:
    using Instant = HotkeyTrigger::Instant;

    struct Options {
        QList<HotkeyDefinition> definitions = defaultHotkeys();
        std::function<bool()> secureInputCheck;
        std::function<void(const QString&)> notices;
        std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
        // Between a hold's start as X RECORD sees it and the tap the compositor reports at the
        // release lies the whole hold: X's last report of a shortcut counts until this after it.
        std::chrono::milliseconds mergeWindow{400};
    };

    DesktopHotkeyMonitor(std::shared_ptr<HotkeyMonitoring> x11, std::unique_ptr<DesktopShortcuts> desktop,
                         Options options);
    ~DesktopHotkeyMonitor() override;

    void start(Handler handler) override;
    void update(QList<HotkeyDefinition> definitions) override;
    void stop() override;
    void resetTransientState() override;
    bool isObserving() const override { return m_x11->isObserving(); }

    // The user's answer to writing the desktop's own settings; applied at once.
    void setConfigurationAllowed(bool allowed);

    DesktopShortcutKind desktopKind() const { return m_desktop->kind(); }
    HotkeyMonitoring& x11() const { return *m_x11; }
    DesktopShortcuts& desktop() const { return *m_desktop; }

private:
    enum class Source { x11, desktop };
    struct Report {
        QString definitionID;
        Instant at;
    };

    void fromX11(const HotkeyTrigger& trigger);
    void fromDesktop(const QString& definitionID, DesktopShortcuts::Edge edge);
    // Under m_lock: true when the other side's unmatched report of this shortcut is recent enough
    // (and consumes it); else notes this one as unmatched.
    bool mergesWithOther(Source source, const QString& definitionID, Instant at, bool ending);
    // What the desktop is given to bind: all but the holds of a modifier alone.
    QList<HotkeyDefinition> desktopDefinitions(const QList<HotkeyDefinition>& normalised) const;

    const std::shared_ptr<HotkeyMonitoring> m_x11;
    const std::unique_ptr<DesktopShortcuts> m_desktop;
    const Options m_options;

    mutable std::mutex m_lock;
    Handler m_handler;
    QList<HotkeyDefinition> m_definitions;  // normalised
    QSet<QString> m_heldDesktop;            // holds the desktop reported pressed and not yet released
    std::deque<Report> m_unmatched[2];
    quint64 m_generation = 0;
    bool m_started = false;
    std::optional<bool> m_configurationAllowed;
    mutable std::atomic<bool> m_heldModifierNoticed = false;
};

}  // namespace sovri
