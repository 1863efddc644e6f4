#pragma once

#include "core/model/hotkeys/HotkeySignature.h"
#include "linux/hotkeys/DesktopShortcuts.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace sovri {

// The combinations a Wayland desktop keeps for itself, in the stored key space, for the recorder to
// refuse: Plasma's shipped defaults, and the parsers of GNOME's and sway's binding strings (whose
// lists their back-ends read). Keys are found by their US symbols, as DesktopShortcutKeys names
// them.
struct DesktopReservedShortcuts {
    // What the session's desktop keeps now. Reads the desktop's settings or asks its socket: call it
    // off the user-interface thread.
    static QList<HotkeySignature> read(DesktopShortcutKind kind);
    // Plasma 5.27's own global shortcuts as shipped: KWin, the launcher, KRunner, the session,
    // screenshots and the clipboard.
    static QList<HotkeySignature> plasmaDefaults();
    // "<Control><Alt>Delete", "<Super>l", "<Primary>F1" (GSettings accelerators).
    static std::optional<HotkeySignature> fromGnomeAccelerator(QStringView accelerator);
    // "Mod4+Shift+q", "Ctrl+Alt+v" (sway's bindsym); none for a pointer button.
    static std::optional<HotkeySignature> fromSwayBinding(QStringView combination);
    // The stored key code of an XKB keysym name on the US layout, letters in either case.
    static std::optional<qint64> keyCode(QStringView keysym);
};

}  // namespace sovri
