#pragma once

#include "core/model/hotkeys/HotkeySignature.h"
#include "linux/hotkeys/DesktopShortcuts.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sovri {

// Shortcuts on GNOME through its custom keybindings (org.gnome.settings-daemon.plugins.media-keys
// custom-keybindings, a list of paths of the relocatable ...custom-keybinding schema), the only way
// a program gets a key combination in GNOME's native Wayland windows. GNOME runs a command for
// each: `<program> --action <name>`, and the running instance receives the action from that second
// launch (org.freedesktop.Application.ActivateAction), so the sink is never called and every
// shortcut toggles. Key combinations only: GNOME cannot bind a modifier alone (a Control_R binding
// fires inside Ctrl+A too), which is said once, and nothing is bound for it; nor for a shortcut
// whose action has no name, or that GNOME cannot name (the function flag).
//
// Our entries live at stable paths (.../custom-keybindings/sovri-<action name>/) so that a run
// after a crash finds and replaces them; the user's entries are never written and keep their order
// at the head of the list. A combination GNOME already uses (its own defaults in the window
// manager, shell, mutter and media-key schemas, or a user's entry) is not written and is said with
// its owner. GSettings is worked on the back-end's own thread, with a main context of its own.
class GnomeShortcuts final : public DesktopShortcuts {
public:
    struct Options {
        // The program GNOME runs: the running instance's executable (applicationFilePath()).
        QString program;
        // The launch action name of a shortcut's action, from the tray menu's table (dictate and
        // dictateHandsFree: "toggle-dictation"; translate and translateHandsFree:
        // "toggle-translation"; pasteLastResult: "paste-last-result"). Empty: the shortcut is not
        // bound (GNOME can only toggle what the tray menu offers). Names are [a-z0-9-] only.
        // Called on the back-end's thread.
        std::function<QString(HotkeyAction)> actionName;
    };

    explicit GnomeShortcuts(Options options);
    // Removes our entries (waits up to five seconds for GSettings).
    ~GnomeShortcuts() override;

    DesktopShortcutKind kind() const override { return DesktopShortcutKind::gnome; }
    void start(QList<HotkeyDefinition> definitions, Sink sink, Notices notices) override;
    void update(QList<HotkeyDefinition> definitions) override;
    // Leaves the list with exactly the user's entries, in their order.
    void stop() override;
    void flush() override;

    // The folder of GNOME's custom keybinding paths, and the prefix of ours in it.
    static QString entryFolder();
    static QString ourEntryPrefix();
    // A definition's combination as GNOME writes it ("<Control><Alt>v"); none for a modifier-only
    // or unbindable one.
    static std::optional<QString> accelerator(const HotkeyDefinition& definition);
    // The command GNOME runs, in the shell syntax it parses it with (GLib's), the program quoted.
    static QString commandLine(const QString& program, const QString& actionName);

    // The following read GSettings (dconf's file) on the calling thread: never the UI thread.

    // The combinations GNOME itself binds now (window manager, shell, mutter, media keys), for the
    // recorder's reserved list; those without a stored key (media keys) are left out.
    static QList<HotkeySignature> reservedCombinations();
    // A combination for dictation that neither GNOME nor the user's own entries use, nor `taken`
    // (the user's other shortcuts), for a user whose dictation shortcut is a modifier alone: the
    // first free of Ctrl+Alt+D, Ctrl+Alt+J, Ctrl+Alt+K, Alt+Super+D.
    static std::optional<HotkeySignature> freeDictationCombination(const QList<HotkeySignature>& taken = {});

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

}  // namespace sovri
