#pragma once

#include "app/platform/XdgColorSchemeMonitor.h"
#include "app/session/SystemPresentation.h"
#include "core/model/preferences/UserPreferences.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <functional>
#include <memory>

class QWindow;

namespace sovri {

// The program's appearance and taskbar presence on this desktop. The appearance `system` follows
// the desktop's colour-scheme preference (the portal's `color-scheme`, followed as it changes),
// and without one the lightness of the palette the desktop gave the program; `light` and `dark`
// force their scheme. Either way the application gets a light or a dark palette. Not showing in
// the taskbar keeps the main window out of the taskbar and the pager, which needs a tray to reach
// the program from: without a tray host the window stays listed.
class DesktopSystemPresentation final : public QObject, public SystemPresentation {
    Q_OBJECT

public:
    enum class ColorScheme { light, dark };
    Q_ENUM(ColorScheme)

    // `hasTrayHost` answers whether a tray shows the program's icon; `monitor` reads the portal
    // (by default on the session bus).
    explicit DesktopSystemPresentation(std::function<bool()> hasTrayHost,
                                       std::unique_ptr<XdgColorSchemeMonitor> monitor = nullptr,
                                       QObject* parent = nullptr);
    ~DesktopSystemPresentation() override;

    // The session's SystemPresentation: applies the appearance and answers the scheme now in
    // effect, "light" or "dark".
    QString applyAppearance(AppAppearance appearance) override;
    // false keeps the main window out of the taskbar and the pager while a tray host runs.
    void setShowsInTaskbar(bool shows) override;
    // The window the taskbar policy applies to; it is applied again before each time it is shown.
    void setMainWindow(QWindow* window);
    // The tray host came or went: the window's taskbar presence follows at once.
    void reapplyTaskbarStates() { applyTaskbarStates(); }

    ColorScheme colorScheme() const { return m_scheme; }
    // The palette the desktop gave the program, before it chose its own.
    const QPalette& desktopPalette() const { return m_desktopPalette; }
    // "light" or "dark", as the session keeps it.
    static QString schemeName(ColorScheme scheme);

    // A palette's own scheme, by the lightness of its window colour.
    static ColorScheme schemeOf(const QPalette& palette);
    static QPalette darkPalette();
    static QPalette lightPalette();

signals:
    // The scheme changed after the desktop's preference did, or by applyAppearance; `scheme` is
    // its name, for AppSession::setColorScheme.
    void colorSchemeChanged(const QString& scheme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Which palette the application was given last.
    enum class PaletteSource { none, desktop, light, dark };

    void update();
    void applyTaskbarStates();

    std::function<bool()> m_hasTrayHost;
    std::unique_ptr<XdgColorSchemeMonitor> m_monitor;
    const QPalette m_desktopPalette;  // what the program was given before it chose
    AppAppearance m_appearance = AppAppearance::system;
    ColorScheme m_scheme;
    PaletteSource m_paletteSource = PaletteSource::none;
    bool m_showsInTaskbar = true;
    QPointer<QWindow> m_window;
};

}  // namespace sovri
