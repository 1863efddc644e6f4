// The program's launch in fixture mode, offscreen: the time from the first line of main to the
// main window's first frame, and to the end of the session's start-up. Each run is a fresh process
// (this program started again with --once), since the engine, the fonts and the QML files are
// loaded once per process; the parent prints the median and the worst of the runs.
//
// A run does what the program's main does, in its order: the application object, the
// single-instance guard, the dependency set, SovriApp, then launching. The start-up is awaited
// here, called just before launching: the main window's first task then finds it running, as it
// would find it started.

#include "app/SovriApplication.h"
#include "app/dependencies/AppDependencies.h"
#include "app/platform/SingleInstance.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sovri;

namespace {

constexpr int runs = 7;

struct Figures {
    double firstFrame = 0;
    double startFinished = 0;
};

int runOnce(int argc, char** argv, const QElapsedTimer& sinceMain)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    SingleInstance guard;
    guard.claim(environment, QApplication::arguments());
    AppUpdateController updates{AppUpdateController::Configuration{}};
    SovriApp app(AppDependencies::live(environment), environment, updates);

    double firstFrame = -1;
    double startFinished = -1;
    const auto finishIfDone = [&] {
        if (firstFrame >= 0 && startFinished >= 0)
            QCoreApplication::quit();
    };
    QObject::connect(app.mainWindow(), &QQuickWindow::frameSwapped, &app, [&] {
        if (firstFrame < 0) {
            firstFrame = sinceMain.nsecsElapsed() / 1e6;
            finishIfDone();
        }
    });
    auto start = [&]() -> QCoro::Task<> {
        co_await app.session().start();
        startFinished = sinceMain.nsecsElapsed() / 1e6;
        finishIfDone();
    };
    QCoro::Task<> starting = start();
    app.finishLaunching();
    QTimer::singleShot(30000, &application, [] {
        std::fputs("app_launch: no first frame or start-up end within 30 s\n", stderr);
        QCoreApplication::exit(1);
    });
    if (QApplication::exec() != 0)
        return 1;
    std::printf("%.3f %.3f\n", firstFrame, startFinished);
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc > 1 && qstrcmp(argv[1], "--once") == 0) {
        qputenv("SOVRI_FIXTURE_MODE", "1");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
        return runOnce(argc, argv, sinceMain);
    }

    QCoreApplication application(argc, argv);
    std::vector<Figures> figures;
    std::vector<double> processes;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer wall;
        wall.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once")});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "app_launch: run %d failed\n", run + 1);
            return 1;
        }
        processes.push_back(wall.nsecsElapsed() / 1e6);
        const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
        if (values.size() != 2)
            return 1;
        figures.push_back({values[0].toDouble(), values[1].toDouble()});
    }
    std::vector<double> frames;
    std::vector<double> starts;
    for (const Figures& run : figures) {
        frames.push_back(run.firstFrame);
        starts.push_back(run.startFinished);
    }
    std::printf("app_launch, fixture mode, offscreen, %d fresh processes (ms since main)\n", runs);
    std::printf("  main window's first frame   median %8.1f   worst %8.1f\n", median(frames),
                *std::max_element(frames.begin(), frames.end()));
    std::printf("  end of the start-up         median %8.1f   worst %8.1f\n", median(starts),
                *std::max_element(starts.begin(), starts.end()));
    std::printf("  whole process, exec to exit median %8.1f   worst %8.1f\n", median(processes),
                *std::max_element(processes.begin(), processes.end()));
    return 0;
}
