// The program's entry: the single-instance guard, the dependency set, the session and its views,
// then the event loop. Every way out goes through SovriApp::requestQuit.
#include "app/SovriApplication.h"
#include "app/dependencies/AppDependencies.h"
#include "app/localization/LocalizedStrings.h"
#include "app/platform/QuickRendererChoice.h"
#include "app/platform/SingleInstance.h"
#include "app/updates/AppUpdateController.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QQuickStyle>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int number)
{
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

bool isWayland(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")
           || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace sovri;

    // Global shortcuts, focus reading and paste work through X11: under Wayland the program runs
    // on XWayland and reaches only X11 applications.
    const QProcessEnvironment startEnvironment = QProcessEnvironment::systemEnvironment();
    const bool wayland = isWayland(startEnvironment);
    if (wayland)
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sovri"));
    QApplication::setOrganizationDomain(QStringLiteral("sovri.app"));
    QApplication::setDesktopFileName(QStringLiteral("app.sovri.mac"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Fusion draws with the application palette, which the system presentation sets light or dark.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QuickRendererChoice::applyBeforeFirstWindow(startEnvironment);

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    SingleInstance guard;
    switch (guard.claim(environment, QApplication::arguments())) {
    case SingleInstance::Claim::forwarded: return 0;
    case SingleInstance::Claim::refused: return 2;
    case SingleInstance::Claim::primary:
    case SingleInstance::Claim::unguarded: break;
    }

    if (wayland)
        std::fputs("Sovri runs through XWayland here: its shortcuts and paste reach only X11 applications.\n", stderr);

    int result = 0;
    {
        AppDependencies dependencies = AppDependencies::live(environment);
        SovriApp app(std::move(dependencies), environment, AppUpdateController::shared());
        QObject::connect(&app, &SovriApp::quitRequested, &application, &QCoreApplication::exit, Qt::QueuedConnection);
        QObject::connect(&guard, &SingleInstance::activated, &app, [&app](const QString& startupId) {
            if (!startupId.isEmpty())
                qputenv("DESKTOP_STARTUP_ID", startupId.toUtf8());
            app.showMainWindow();
        });
        QObject::connect(&guard, &SingleInstance::actionRequested, &app,
                         [&app](ApplicationAction action, const QString& startupId) {
                             if (!startupId.isEmpty())
                                 qputenv("DESKTOP_STARTUP_ID", startupId.toUtf8());
                             app.performOnceStarted(action);
                         });

        // SIGTERM and SIGINT reach the event loop through a socket, and quit like any other request.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
            auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &application);
            QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
                char byte = 0;
                if (::read(signalPipe[1], &byte, 1) == 1)
                    app.requestQuitFor(SovriApp::QuitReason::terminationSignal);
            });
            struct sigaction action = {};
            action.sa_handler = forwardSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &action, nullptr);
            sigaction(SIGINT, &action, nullptr);
        }

        app.finishLaunching();
        // This launch's own action argument, when no other instance ran to take it.
        if (const std::optional<ApplicationAction> action = guard.launchAction())
            app.performOnceStarted(*action);
        result = QApplication::exec();
    }
    // The session's cancelled coroutines end on a later turn of the event loop, through events
    // posted as it went, and the windows' scene graphs free their textures by deleteLater: deliver
    // both, so that nothing is left suspended or undeleted when the program ends.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    return result;
}
