#pragma once

#include "app/dependencies/AppDependencies.h"
#include "app/platform/ApplicationActions.h"
#include "app/session/SessionClock.h"
#include "core/model/capture/CaptureMode.h"
#include "linux/desktop/LinuxAccessibilitySettings.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>



namespace sovri {

class AppSession;
class AppUpdateController;
class CaptureHUDPanel;
class DesktopSystemPresentation;
class Localization;
class MenuBarPanelFocus;
class SovriMenuBarAnimator;
class SovriKitBinding;
class SovriTray;
class TrayHostMonitor;

// The program: the one session, its windows and tray, the commands and the way out. It holds no
// logic of its own beyond ordering; every operation it offers is the session's or the updater's.
// Registered for the views as the singleton `App` of the module `Sovri`.
class SovriApp final : public QObject {
    Q_OBJECT
    // Whether a tray shows the program's icon now; it may come (a panel started later) and go.
    Q_PROPERTY(bool hasTrayHost READ hasTrayHost NOTIFY hasTrayHostChanged)
    // The phrase of the capture phase (a key of the runtime texts), as the tray's tooltip says it.
    Q_PROPERTY(QString statusPhrase READ statusPhrase NOTIFY statusPhraseChanged)
    // The desktop's accessibility settings with the visual fixture's flags, as the views honour them.
    Q_PROPERTY(sovri::LinuxAccessibilitySettings* accessibility READ accessibility CONSTANT)

public:
    // Why a quit was asked for: a signal's quit gives the hook a limited time.
    enum class QuitReason { user, terminationSignal };

    // Builds the session over `dependencies`, the QML engine with its singletons and the windows;
    // starts nothing. `updates` is the update controller the views reach as `Updates`. A test
    // hands a `clock` of its own so that the session and its fixture samples share one instant.
    SovriApp(AppDependencies dependencies, QProcessEnvironment environment, AppUpdateController& updates,
             QObject* parent = nullptr, std::shared_ptr<SessionClock> clock = SessionClock::system());
    ~SovriApp() override;

    // Launch done: show and activate the main window (whose first task starts the session), start
    // the updater and follow the desktop's activations for the tray panel.
    void finishLaunching();

    AppSession& session() const { return *m_session; }
    AppUpdateController* updates() const;
    Localization& localization() const { return *m_localization; }
    QQmlApplicationEngine& engine() { return m_engine; }
    // Which application the tray panel's actions go to; the views reach it as `PanelFocus`.
    MenuBarPanelFocus& panelFocus() const { return *m_panelFocus; }
    QQuickWindow* mainWindow() const { return m_mainWindow; }
    // The settings window and the tray's panel are made the first time they are asked for (most
    // runs never open them); null when their view could not be loaded.
    QQuickWindow* settingsWindow();
    QQuickWindow* panelWindow();
    // Whether they have been made, without making them.
    bool hasSettingsWindow() const { return !m_settingsWindow.window.isNull(); }
    bool hasPanelWindow() const { return !m_panelWindow.window.isNull(); }
    // The answer to the update check the user asked for, while it is shown; made for the first
    // answer and released once closed.
    QQuickWindow* updateDialog() const { return m_updateDialog; }
    // Made once a tray host is there, and kept when it goes (Qt registers the item again with the
    // next one).
    SovriTray* tray() const { return m_tray.get(); }
    // The one animator of the tray icon, fed with the session's phase.
    SovriMenuBarAnimator& menuBarAnimator() const { return *m_menuBarAnimator; }
    CaptureHUDPanel* hudPanel() const { return m_hudPanel.get(); }
    DesktopSystemPresentation& systemPresentation() const { return *m_presentation; }
    LinuxAccessibilitySettings* accessibility() const;
    // The engine's SovriTheme; null when the UI kit could not be loaded.
    QObject* theme() const;
    bool hasTrayHost() const { return m_hasTrayHost; }
    QString statusPhrase() const;
    // The termination hook the main window's first task installs; absent before.
    bool hasTerminationHook() const { return static_cast<bool>(m_prepareForTermination); }
    bool isPreparingForTermination() const { return m_isPreparingForTermination; }

    Q_INVOKABLE void showMainWindow();
    Q_INVOKABLE void showSettings();
    Q_INVOKABLE void togglePanel();
    Q_INVOKABLE void hidePanel();
    // Every way out ends here. Without a hook the program ends at once; otherwise it ends once the
    // hook returned (a model download paused), and a quit meanwhile is covered by the first.
    Q_INVOKABLE void requestQuit() { requestQuitFor(QuitReason::user); }
    void requestQuitFor(QuitReason reason);

    // The commands of the tray menu and the window shortcuts.
    Q_INVOKABLE void toggleDictation();
    Q_INVOKABLE void toggleTranslation();
    Q_INVOKABLE void pasteLastResult();
    Q_INVOKABLE void checkForUpdates();
    // One of those commands named by another process (a launch's action argument, ActivateAction):
    // run as the tray menu runs it, once the session has finished starting, so that it meets the
    // state a menu press would.
    void perform(ApplicationAction action);
    void performOnceStarted(ApplicationAction action);

    // How long a termination signal lets the hook run.
    static constexpr std::chrono::milliseconds terminationSignalGrace{5000};

signals:
    // A dictation or translation command: the capture controller starts or finishes a capture.
    void captureToggleRequested(sovri::CaptureMode mode);
    void statusPhraseChanged();
    void hasTrayHostChanged();
    // The program is done; main leaves its event loop with `exitCode`.
    void quitRequested(int exitCode);

private:
    void createWindows();
    // A top-level window made the first time it is asked for.
    struct LazyWindow {
        explicit LazyWindow(const char* view) : file(view) {}
        const char* file;
        QPointer<QQuickWindow> window;
        // A view that failed to load is not tried again on every ask.
        bool failed = false;
    };

    // Loads one of the views' top-level windows; null when it failed (logged).
    QQuickWindow* loadWindow(const char* file);
    QQuickWindow* loadOnce(LazyWindow& lazy);
    void followTrayHost();
    void applyLocale();
    void runFirstTask();
    void presentUpdateDialog(const QString& kind, const QString& detail);
    static QCoro::Task<> runHookThenQuit(QPointer<SovriApp> self, std::function<QCoro::Task<>()> hook);
    static QCoro::Task<> startSession(QPointer<SovriApp> self);

    QProcessEnvironment m_environment;
    AppUpdateController& m_updates;
    std::unique_ptr<AppSession> m_session;
    std::unique_ptr<Localization> m_localization;
    std::unique_ptr<MenuBarPanelFocus> m_panelFocus;
    std::shared_ptr<DesktopSystemPresentation> m_presentation;
    bool m_hasTrayHost = false;
    QQmlApplicationEngine m_engine;
    std::unique_ptr<SovriKitBinding> m_kit;
    QTranslator m_qtTranslator;
    bool m_qtTranslatorInstalled = false;
    bool m_localeApplied = false;
    QPointer<QQuickWindow> m_mainWindow;
    LazyWindow m_settingsWindow{"SettingsWindow.qml"};
    LazyWindow m_panelWindow{"PanelWindow.qml"};
    QPointer<QQuickWindow> m_updateDialog;
    std::unique_ptr<SovriMenuBarAnimator> m_menuBarAnimator;
    std::unique_ptr<SovriTray> m_tray;
    std::unique_ptr<TrayHostMonitor> m_trayHosts;
    std::unique_ptr<CaptureHUDPanel> m_hudPanel;
    std::function<QCoro::Task<>()> m_prepareForTermination;
    bool m_isPreparingForTermination = false;
    bool m_firstTaskRunning = false;
    bool m_hasQuit = false;
    QTimer m_terminationDeadline;
};

}  // namespace sovri
