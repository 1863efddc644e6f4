#pragma once

#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QQuickWindow;

namespace sovri {

class SovriApp;

// The tray icon with its menu and the panel it opens. The icon names the capture phase; the panel
// opens at the icon, or at the pointer when the tray gives no geometry, and closes when it loses
// focus or on Escape (the panel's own QML).
class SovriTray final : public QObject {
    Q_OBJECT

public:
    SovriTray(SovriApp& app, QQuickWindow* panel, QObject* parent = nullptr);
    ~SovriTray() override;

    // Titles and tooltip in `locale`, icon and tooltip for the phase (the session's QML name).
    void update(const QLocale& locale, const QString& phase);

    QSystemTrayIcon& icon() { return m_icon; }
    QMenu& menu() { return m_menu; }
    QQuickWindow* panel() const { return m_panel; }
    void togglePanel();
    void showPanel();

    // The tooltip phrase of a phase (a key of the runtime texts).
    static QString phrase(const QString& phase);
    // The themed icon of a phase, else one drawn here.
    static QIcon phaseIcon(const QString& phase);

private:
    SovriApp& m_app;
    QPointer<QQuickWindow> m_panel;
    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QAction* m_open = nullptr;
    QAction* m_dictation = nullptr;
    QAction* m_translation = nullptr;
    QAction* m_paste = nullptr;
    QAction* m_updates = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QString m_phase;
};

}  // namespace sovri
