#pragma once

#include "app/shortcuts/ShortcutRecorderInput.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <array>
#include <bitset>
#include <functional>

class QKeyEvent;

namespace sovri {

// Reads the keys of one window while a shortcut is recorded. As an application event filter it
// takes the key presses, releases and shortcut overrides sent to that window or to its items:
// overrides are accepted, so that no Shortcut, mnemonic, popup Escape or default button fires, and
// the keys are consumed. Other windows' keys pass.
//
// Codes are the X key codes (nativeScanCode) through X11KeyTable, as the global monitor reads them,
// so both agree on any layout. The modifiers of an input are those of the modifier keys seen going
// down and up here, never the event's modifiers(): X reports the state before the event. A key the
// server's modifier map makes a modifier (Caps Lock as Control) is that modifier. Auto-repeated
// releases are dropped. User-interface thread only.
class ShortcutCaptureFilter final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const ShortcutRecorderInput&)>;
    // X key code → modifier flag, as the server's modifier map gives it.
    using ModifierMap = std::array<quint64, 256>;

    explicit ShortcutCaptureFilter(QObject* parent = nullptr);
    ~ShortcutCaptureFilter() override;

    // The handler gets every input; Escape going down goes to `onEscape` instead.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setEscapeHandler(std::function<void()> onEscape) { m_onEscape = std::move(onEscape); }

    // Installed while active and a window is set.
    void setWindow(QWindow* window);
    QWindow* window() const { return m_window; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Forgets the keys seen held (the window lost the keyboard: their releases never come).
    void forgetHeldKeys() { m_held.reset(); }
    // Replaces the map read from the X server (tests; a session without X has none).
    void setModifierMap(const ModifierMap& map)
    {
        m_modifierMap = map;
        m_modifierMapGiven = true;
    }

    // The modifier map of the X server the application runs on; all zero without one.
    static ModifierMap readModifierMap();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToWindow(QObject* watched) const;
    void handleKey(const QKeyEvent& event);
    quint64 flagOf(quint8 xKeycode) const;
    quint64 heldFlags() const;
    void updateInstallation();

    Handler m_handler;
    std::function<void()> m_onEscape;
    QPointer<QWindow> m_window;
    bool m_active = false;
    bool m_installed = false;
    std::bitset<256> m_held;
    ModifierMap m_modifierMap{};
    bool m_modifierMapGiven = false;
};

}  // namespace sovri
