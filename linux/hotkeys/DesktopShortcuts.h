#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"

#include <QList>
#include <QString>

#include <functional>

namespace sovri {

// The Wayland desktops whose own shortcut mechanism we drive; none elsewhere (X11 sessions, other
// compositors), where X RECORD alone serves.
enum class DesktopShortcutKind { none, gnome, kde, sway };

// A Wayland desktop's own shortcut mechanism, beside X RECORD, which sees keys only while an X11
// application has the focus. A back-end binds what its desktop can bind of the definitions (already
// normalised: a modifier-only shortcut has no key code) and reports each gesture of a bound
// shortcut by the definition's id. Every call returns at once: the bus, the socket and the files
// are worked on the back-end's own thread. The destructor removes the bindings (bounded wait), so
// that quitting leaves none of ours behind.
class DesktopShortcuts {
public:
    // pressed/released: both edges are seen, so a hold works. tapped: one report per gesture (a
    // command run, a modifier tap seen at its release), so the shortcut toggles.
    enum class Edge { pressed, released, tapped };

    // Called on the back-end's thread.
    using Sink = std::function<void(const QString& definitionID, Edge edge)>;
    // Texts of the Localizable table (a shortcut the desktop refused or another program holds, the
    // desktop unreachable), each said once per cause; called on the back-end's thread.
    using Notices = std::function<void(const QString& text)>;

    DesktopShortcuts() = default;
    DesktopShortcuts(const DesktopShortcuts&) = delete;
    DesktopShortcuts& operator=(const DesktopShortcuts&) = delete;
    virtual ~DesktopShortcuts() = default;

    virtual DesktopShortcutKind kind() const = 0;
    // Binds the definitions and reports through sink until stop().
    virtual void start(QList<HotkeyDefinition> definitions, Sink sink, Notices notices) = 0;
    // Replaces the bindings: the old ones are gone and the new ones live once the desktop took them.
    virtual void update(QList<HotkeyDefinition> definitions) = 0;
    // Removes every binding of ours, queued like the other calls (flush() waits for it); a report
    // already under way may still come, which the owner drops.
    virtual void stop() = 0;
    // Blocks until the work queued so far is done (tests, and quitting).
    virtual void flush() = 0;
    // Whether the back-end may write the desktop's own settings for what nothing else can bind (KDE:
    // a modifier tapped alone, in kwinrc); the user is asked first. Takes effect at the next update.
    virtual void setConfigurationAllowed(bool allowed) { Q_UNUSED(allowed); }
};

}  // namespace sovri
