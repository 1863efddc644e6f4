#pragma once

#include "app/platform/XdgColorSchemeMonitor.h"
#include "app/tray/SovriMenuBarIcon.h"

#include <QColor>
#include <QLocale>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class QAction;
class QQuickWindow;

namespace sovri {

class SovriApp;
class SovriMenuBarAnimator;

// The tray icon with its menu and the panel it opens. The icon shows the animator's image for the
// capture phase, in the text colour of the desktop's colour scheme (outlined when the desktop
// states none, as a panel of unknown colour needs), and the phase's phrase as its
// tooltip; the panel opens at the icon, or at the pointer when the tray gives no geometry, and
// closes when it loses focus or on Escape (the panel's own QML).
class SovriTray final : public QObject {
    Q_OBJECT

public:
    // Shown at once, with its titles and tooltip already in `locale` for `phase`.
    SovriTray(SovriApp& app, SovriMenuBarAnimator& animator, const QLocale& locale, const QString& phase,
              QObject* parent = nullptr);
    ~SovriTray() override;

    // Titles and tooltip in `locale`, fallback icon and tooltip for the phase (the session's QML
    // name). The image itself follows the animator.
    void update(const QLocale& locale, const QString& phase);

    QSystemTrayIcon& icon() { return m_icon.trayIcon(); }
    SovriMenuBarIcon& menuBarIcon() { return m_icon; }
    QMenu& menu() { return m_menu; }
    void togglePanel();
    void showPanel();

    // The tooltip phrase of a phase (a key of the runtime texts).
    static QString phrase(const QString& phase);
    // The freedesktop icon of a phase, shown when its tray image cannot be had.
    static QString fallbackIconName(const QString& phase);
    // The text colour of the desktop's colour scheme, which the tray's drawing takes.
    QColor desktopInk() const;

private:
    void refreshIcon();
    void setTitles(const QLocale& locale);

    SovriApp& m_app;
    SovriMenuBarAnimator& m_animator;
    XdgColorSchemeMonitor m_desktopScheme;
    // The text of the palette the desktop gave the program: the ink when it states no scheme.
    const QColor m_startInk;
    SovriMenuBarIcon m_icon;
    QMenu m_menu;
    QAction* m_open = nullptr;
    QAction* m_dictation = nullptr;
    QAction* m_translation = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_updates = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QLocale m_locale;
    // The language the menu's titles are in; none before the first update.
    std::optional<QLocale> m_titlesLocale;
    QString m_phase;
};

}  // namespace sovri
