#include "app/SovriApplication.h"

#include "app/SovriKitBinding.h"
#include "app/localization/Localization.h"
#include "app/localization/LocalizedStrings.h"
#include "app/panel/MenuBarPanelFocus.h"
#include "app/panel/X11PanelWorkspace.h"
#include "app/panels/CaptureHUDPanel.h"
#include "app/platform/DesktopSystemPresentation.h"
#include "app/platform/WindowScreenFit.h"
#include "app/session/AppSession.h"
#include "app/session/SessionPreferences.h"
#include "app/tray/SovriMenuBarAnimator.h"
#include "app/tray/SovriTray.h"
#include "app/tray/TrayHostMonitor.h"
#include "app/updates/AppUpdateController.h"
#include "linux/desktop/LinuxAccessibilitySettings.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>

#include <mutex>

// The registration of the QML module's C++ types (made by qt_add_qml_module).
void qml_register_types_Sovri();

namespace sovri {

Q_LOGGING_CATEGORY(lcApp, "sovri.app")

namespace {

constexpr char appProperty[] = "sovriApp";

SovriApp* appOf(QQmlEngine* engine)
{
    return engine->property(appProperty).value<SovriApp*>();
}

template <typename Object, typename Get>
void registerSingleton(const char* name, Get get)
{
    qmlRegisterSingletonType<Object>("Sovri", 1, 0, name, [get](QQmlEngine* engine, QJSEngine*) -> QObject* {
        SovriApp* app = appOf(engine);
        QObject* object = app ? get(*app) : nullptr;
        if (object)
            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        return object;
    });
}

// The singletons of each engine are the objects of the SovriApp that owns it, so that several
// programs in one test process keep their own.
void registerSingletons()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The module's own types first: once the singletons below have registered "Sovri", the
        // engine no longer loads the module's (optional) plugin that would register them.
        qml_register_types_Sovri();
        registerSingleton<SovriApp>("App", [](SovriApp& app) -> QObject* { return &app; });
        registerSingleton<AppSession>("Session", [](SovriApp& app) -> QObject* { return &app.session(); });
        registerSingleton<Localization>("Localization", [](SovriApp& app) -> QObject* { return &app.localization(); });
        registerSingleton<AppUpdateController>("Updates", [](SovriApp& app) -> QObject* { return app.updates(); });
        registerSingleton<MenuBarPanelFocus>("PanelFocus", [](SovriApp& app) -> QObject* { return &app.panelFocus(); });
    });
}

// Detached session tasks: they hold the session weakly and outlive the window that started them.
QCoro::Task<> refreshOnActivation(QPointer<AppSession> session)
{
    if (session)
        co_await session->refreshDayAndPermissions();
}

}  // namespace

SovriApp::SovriApp(AppDependencies dependencies, QProcessEnvironment environment, AppUpdateController& updates,
                   QObject* parent, std::shared_ptr<SessionClock> clock)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_updates(updates),
      m_session(std::make_unique<AppSession>(std::move(dependencies), true, AppSession::environmentOf(m_environment), clock)),
      m_localization(std::make_unique<Localization>()),
      m_panelFocus(std::make_unique<MenuBarPanelFocus>(std::make_shared<X11PanelWorkspace>(), std::move(clock)))
{
    // Read only while the main window lives, which the destructor ends first.
    m_presentation = std::make_shared<DesktopSystemPresentation>([this] { return m_hasTrayHost; });
    connect(m_presentation.get(), &DesktopSystemPresentation::colorSchemeChanged, m_session.get(),
            &AppSession::setColorScheme);
    m_session->setSystemPresentation(m_presentation);
    m_session->setQmlEngine(&m_engine);
    // The commands start or finish a capture; the consent to a model download needs the main window.
    connect(this, &SovriApp::captureToggleRequested, m_session.get(),
            [this](CaptureMode mode) { m_session->toggleCapture(mode); });
    connect(m_session.get(), &AppSession::activationRequested, this, &SovriApp::showMainWindow);

    // The views' modules (Sovri, Sovri.Kit) lie in the resources; found there before the first
    // view resolves an import.
    if (!m_engine.importPathList().contains(QStringLiteral("qrc:/")))
        m_engine.addImportPath(QStringLiteral("qrc:/"));
    registerSingletons();
    m_engine.setProperty(appProperty, QVariant::fromValue(this));
    m_kit = std::make_unique<SovriKitBinding>(*m_session, m_engine);

    // The tray's animator shows the phase from the start and after every change, before the tray
    // reads it; it honours the same accessibility flags as the views, the fixture's included.
    m_menuBarAnimator = std::make_unique<SovriMenuBarAnimator>(&m_kit->accessibility());
    const auto feedAnimator = [this] {
        m_menuBarAnimator->setPhase(m_session->phase());
        m_menuBarAnimator->applyPhase();
    };
    connect(m_session.get(), &AppSession::phaseChanged, this, feedAnimator);
    feedAnimator();
    createWindows();
    // Made now, hidden, so that the first press shows it within a frame.
    m_hudPanel = std::make_unique<CaptureHUDPanel>(*m_session, m_engine, &m_kit->accessibility());

    m_terminationDeadline.setSingleShot(true);
    connect(&m_terminationDeadline, &QTimer::timeout, this, [this] {
        qCWarning(lcApp) << "The termination hook did not return in time; ending now.";
        m_hasQuit = true;
        emit quitRequested(0);
    });
    // The dialog answers the checks the user asks for; once made it follows the controller itself.
    connect(&m_updates, &AppUpdateController::updateOffered, this,
            [this](const QString& version) { presentUpdateDialog(QStringLiteral("offer"), version); });
    connect(&m_updates, &AppUpdateController::upToDate, this,
            [this] { presentUpdateDialog(QStringLiteral("upToDate"), QString()); });
    connect(&m_updates, &AppUpdateController::checkFailed, this,
            [this](const QString& reason) { presentUpdateDialog(QStringLiteral("failed"), reason); });
    connect(m_session->preferencesObject(), &SessionPreferences::changed, this, &SovriApp::applyLocale);
    connect(m_session.get(), &AppSession::phaseChanged, this, &SovriApp::applyLocale);
    connect(m_session.get(), &AppSession::phaseChanged, this, &SovriApp::statusPhraseChanged);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_mainWindow && m_mainWindow->isVisible())
            refreshOnActivation(m_session.get());
    });
    applyLocale();
}

SovriApp::~SovriApp()
{
    m_trayHosts.reset();
    m_tray.reset();
    m_hudPanel.reset();
    delete m_updateDialog.data();
    for (QObject* root : m_engine.rootObjects())
        delete root;
    // Its waits hold it weakly; the session outlives it.
    m_panelFocus.reset();
}

LinuxAccessibilitySettings* SovriApp::accessibility() const
{
    return &m_kit->accessibility();
}

QObject* SovriApp::theme() const
{
    return m_kit->theme();
}

AppUpdateController* SovriApp::updates() const
{
    return &m_updates;
}

QQuickWindow* SovriApp::loadWindow(const char* file)
{
    const QUrl url(QStringLiteral("qrc:/Sovri/qml/%1").arg(QLatin1String(file)));
    const qsizetype before = m_engine.rootObjects().size();
    m_engine.load(url);
    const QList<QObject*> roots = m_engine.rootObjects();
    // A file that failed to load adds no root; the last one would be the window before it.
    auto* window = roots.size() > before ? qobject_cast<QQuickWindow*>(roots.last()) : nullptr;
    if (!window) {
        qCCritical(lcApp) << "Could not load" << url;
        return nullptr;
    }
    // Hidden, it hands its scene graph and graphics resources back; each show makes them again.
    // (The HUD keeps its own: it must show within a frame of the press.)
    window->setPersistentGraphics(false);
    window->setPersistentSceneGraph(false);
    connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            window->releaseResources();
    });
    return window;
}

void SovriApp::createWindows()
{
    m_mainWindow = loadWindow("MainWindow.qml");
    if (m_mainWindow) {
        WindowScreenFit::attach(m_mainWindow);
        m_presentation->setMainWindow(m_mainWindow);
        connect(m_mainWindow, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                runFirstTask();
        });
    }
    // Until a tray host answers, the main window is the program's only surface.
    m_trayHosts = std::make_unique<TrayHostMonitor>();
    connect(m_trayHosts.get(), &TrayHostMonitor::availabilityChanged, this, &SovriApp::followTrayHost);
    m_trayHosts->start();
}

QQuickWindow* SovriApp::loadOnce(LazyWindow& lazy)
{
    if (!lazy.window && !lazy.failed) {
        lazy.window = loadWindow(lazy.file);
        lazy.failed = !lazy.window;
    }
    return lazy.window;
}

QQuickWindow* SovriApp::settingsWindow()
{
    const bool made = m_settingsWindow.window;
    QQuickWindow* window = loadOnce(m_settingsWindow);
    if (window && !made)
        WindowScreenFit::attach(window);
    return window;
}

QQuickWindow* SovriApp::panelWindow()
{
    return loadOnce(m_panelWindow);
}

void SovriApp::followTrayHost()
{
    const bool available = m_trayHosts->isAvailable();
    if (available && !m_tray) {
        m_tray = std::make_unique<SovriTray>(*this, *m_menuBarAnimator, m_session->appLocale(), m_session->qmlPhase());
    }
    if (available == m_hasTrayHost)
        return;
    // The icon first, then the taskbar entry may go: the program is never out of reach.
    m_hasTrayHost = available;
    m_presentation->reapplyTaskbarStates();
    emit hasTrayHostChanged();
}

QString SovriApp::statusPhrase() const
{
    return SovriTray::phrase(m_session->qmlPhase());
}

void SovriApp::applyLocale()
{
    const QLocale locale = m_session->appLocale();
    const QString identifier = appLocaleIdentifier(locale);
    if (m_tray)
        m_tray->update(locale, m_session->qmlPhase());
    if (identifier == m_localization->locale() && m_localeApplied)
        return;
    m_localeApplied = true;
    m_localization->setLocale(identifier);
    // Qt's own texts (standard buttons, the text fields' menus) follow the interface language.
    if (m_qtTranslatorInstalled) {
        QCoreApplication::removeTranslator(&m_qtTranslator);
        m_qtTranslatorInstalled = false;
    }
    if (identifier == QLatin1String("zh-Hans")
        && m_qtTranslator.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        m_qtTranslatorInstalled = QCoreApplication::installTranslator(&m_qtTranslator);
    m_engine.retranslate();
}

void SovriApp::finishLaunching()
{
    showMainWindow();
    m_updates.start(m_environment);
    m_panelFocus->startObservingActivations();
}

void SovriApp::runFirstTask()
{
    // The start-up is the session's own task, not the window's: closing the window while it runs
    // must not leave the session half started, so it always runs to its end, and showing the
    // window meanwhile starts no second one.
    if (m_firstTaskRunning)
        return;
    // Replaces an earlier hook.
    QPointer<AppSession> session = m_session.get();
    m_prepareForTermination = [session]() -> QCoro::Task<> {
        if (session)
            co_await session->pauseLocalModelPreparationIfActive();
    };
    m_firstTaskRunning = true;
    startSession(this);
}

QCoro::Task<> SovriApp::startSession(QPointer<SovriApp> self)
{
    // A second call returns at once once the session has started.
    const QPointer<AppSession> session = self->m_session.get();
    co_await session->start();
    if (self)
        self->m_firstTaskRunning = false;
}

void SovriApp::presentUpdateDialog(const QString& kind, const QString& detail)
{
    if (m_updateDialog)
        return;
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Sovri/qml/UpdateDialog.qml")));
    QObject* object = component.createWithInitialProperties({{QStringLiteral("updates"), QVariant::fromValue(&m_updates)}});
    m_updateDialog = qobject_cast<QQuickWindow*>(object);
    if (!m_updateDialog) {
        qCCritical(lcApp) << "Could not make the update dialog:" << component.errorString();
        delete object;
        return;
    }
    QJSEngine::setObjectOwnership(m_updateDialog, QJSEngine::CppOwnership);
    WindowScreenFit::attach(m_updateDialog);
    // Closed is gone: the next answer makes a fresh one.
    connect(m_updateDialog, &QWindow::visibleChanged, m_updateDialog, [dialog = m_updateDialog.data()](bool visible) {
        if (!visible)
            dialog->deleteLater();
    });
    QMetaObject::invokeMethod(m_updateDialog, "present", Q_ARG(QVariant, kind), Q_ARG(QVariant, detail));
}

void SovriApp::showMainWindow()
{
    if (!m_mainWindow)
        return;
    if (m_mainWindow->visibility() == QWindow::Minimized)
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

void SovriApp::showSettings()
{
    QQuickWindow* window = settingsWindow();
    if (!window)
        return;
    window->show();
    window->raise();
    window->requestActivate();
}

void SovriApp::togglePanel()
{
    if (m_tray)
        m_tray->togglePanel();
}

void SovriApp::hidePanel()
{
    if (m_panelWindow.window)
        m_panelWindow.window->hide();
}

void SovriApp::requestQuitFor(QuitReason reason)
{
    if (m_hasQuit)
        return;
    if (reason == QuitReason::terminationSignal && !m_terminationDeadline.isActive())
        m_terminationDeadline.start(terminationSignalGrace);
    if (!m_prepareForTermination) {
        m_hasQuit = true;
        emit quitRequested(0);
        return;
    }
    if (m_isPreparingForTermination)
        return;
    m_isPreparingForTermination = true;
    runHookThenQuit(this, m_prepareForTermination);
}

QCoro::Task<> SovriApp::runHookThenQuit(QPointer<SovriApp> self, std::function<QCoro::Task<>()> hook)
{
    co_await hook();
    if (!self || self->m_hasQuit)
        co_return;
    self->m_hasQuit = true;
    self->m_terminationDeadline.stop();
    emit self->quitRequested(0);
}

void SovriApp::toggleDictation()
{
    emit captureToggleRequested(CaptureMode::dictation);
}

void SovriApp::toggleTranslation()
{
    emit captureToggleRequested(CaptureMode::translation);
}

void SovriApp::pasteLastResult()
{
    m_session->pasteText(m_session->lastResult());
}

void SovriApp::checkForUpdates()
{
    m_updates.checkForUpdates();
}

void SovriApp::perform(ApplicationAction action)
{
    switch (action) {
    case ApplicationAction::open: showMainWindow(); return;
    case ApplicationAction::toggleDictation: toggleDictation(); return;
    case ApplicationAction::toggleTranslation: toggleTranslation(); return;
    case ApplicationAction::pasteLastResult: pasteLastResult(); return;
    case ApplicationAction::checkForUpdates: checkForUpdates(); return;
    case ApplicationAction::settings: showSettings(); return;
    case ApplicationAction::quit: requestQuit(); return;
    }
}

void SovriApp::performOnceStarted(ApplicationAction action)
{
    if (m_session->hasFinishedStartup()) {
        perform(action);
        return;
    }
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(m_session.get(), &AppSession::hasFinishedStartupChanged, this, [this, action, waiting] {
        if (!m_session->hasFinishedStartup())
            return;
        disconnect(*waiting);
        perform(action);
    });
}

}  // namespace sovri
