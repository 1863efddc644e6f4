// The capture HUD's animated states, each for a while, in the program's own panel and view (made
// hidden at start-up by the program object, as in the program): listening with audio levels
// at 50 Hz, live text with a new partial every 0.3 s (levels still at 50 Hz), and polishing (the
// shimmer). Prints per state the frame time (synchronise to swap) p50, p99 and max, the CPU
// time the drawing thread spent on those frames (p99, max), the frame count, the share of wall
// time the user-interface thread was busy (its CPU time) and the lateness of a 5 ms probe timer
// (p50, p99, max, and when in the state the worst came). Goal: no stall over 16 ms, probe p99 < 4 ms.
// A frame whose wall time is far above its CPU time waited for the machine, not for our code.
//
//     bench_hud_frame                 offscreen, then in a headless X session (Xvfb + openbox)
//     bench_hud_frame offscreen [s]   one platform, s seconds per state (default 10)
//     bench_hud_frame x11 [s]

#include "app/SovriApplication.h"
#include "app/panels/CaptureHUDPanel.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"  // completes a member of the program object
#include "linux/panels/FloatingPanelController.h"
#include "tests/support/session/SessionTwins.h"

#include "HeadlessDesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace sovri;

namespace {

struct Figures {
    std::vector<double> frames;   // ms, synchronise to swap
    std::vector<double> frameCpu;  // ms of CPU the drawing thread spent on the same span
    std::vector<double> probes;   // ms late
    double worstProbeAtMs = 0;    // since the state began
    double busyMs = 0;  // CPU time of the user-interface thread
    double wallMs = 0;
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size())) - 1));
    return values[index];
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Measures the UI thread and the panel's frames for `seconds` while `drive` runs every 20 ms.
Figures measure(QQuickWindow* window, int seconds, const std::function<void(qint64 ms)>& drive)
{
    Figures figures;
    QElapsedTimer clock;
    clock.start();

    // Both signals come on the thread that draws (the render thread, or the UI thread where Qt
    // Quick draws there): its CPU time over a frame tells our cost apart from a busy machine's.
    qint64 syncStart = -1;
    double syncCpu = 0;
    QMetaObject::Connection sync, swap;
    if (window) {
        sync = QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] {
            syncStart = clock.nsecsElapsed();
            syncCpu = threadCpuMs();
        }, Qt::DirectConnection);
        swap = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (syncStart >= 0) {
                figures.frames.push_back(double(clock.nsecsElapsed() - syncStart) / 1e6);
                figures.frameCpu.push_back(threadCpuMs() - syncCpu);
            }
            syncStart = -1;
        }, Qt::DirectConnection);
    }

    const double cpuStart = threadCpuMs();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    qint64 lastProbe = clock.nsecsElapsed();
    double worstProbe = -1;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double late = std::max(0.0, double(now - lastProbe) / 1e6 - 5.0);
        if (late > worstProbe) {
            worstProbe = late;
            figures.worstProbeAtMs = double(now) / 1e6;
        }
        figures.probes.push_back(late);
        lastProbe = now;
    });
    probe.start();

    QTimer driver;
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] { drive(clock.elapsed()); });
    driver.start();

    const qint64 start = clock.nsecsElapsed();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    figures.wallMs = double(clock.nsecsElapsed() - start) / 1e6;
    figures.busyMs = threadCpuMs() - cpuStart;
    QObject::disconnect(sync);
    QObject::disconnect(swap);
    return figures;
}

void print(const char* platform, const char* state, const Figures& f)
{
    std::printf("%-9s %-10s frames %5zu  frame p50 %6.2f p99 %6.2f max %6.2f ms (CPU p99 %5.2f max %6.2f)"
                "  UI busy %5.1f %%  probe late p50 %5.2f p99 %5.2f max %6.2f ms (at %.2f s)\n",
                platform, state, f.frames.size(), percentile(f.frames, 0.5), percentile(f.frames, 0.99),
                maximum(f.frames), percentile(f.frameCpu, 0.99), maximum(f.frameCpu),
                100.0 * f.busyMs / std::max(1.0, f.wallMs),
                percentile(f.probes, 0.5), percentile(f.probes, 0.99), maximum(f.probes), f.worstProbeAtMs / 1e3);
    std::fflush(stdout);
}

CaptureSession capture(CaptureMode mode, IntelligenceMode intelligence)
{
    CapturedContext context;
    context.applicationName = QStringLiteral("Text Editor");
    context.bundleIdentifier = QStringLiteral("org.gnome.TextEditor");
    return CaptureSession(QUuid::createUuid(), mode, QDateTime::currentDateTimeUtc(), std::move(context), std::nullopt,
                          intelligence, std::nullopt, std::nullopt, std::nullopt);
}

int run(const char* platform, int seconds)
{
    SessionTwins twins;
    AppUpdateController updates(AppUpdateController::Configuration{});
    SovriApp app(twins.dependencies(), QProcessEnvironment(), updates);
    AppSession& session = app.session();
    if (!app.hudPanel() || !app.hudPanel()->view()) {
        std::printf("%s: the HUD view could not be made\n", platform);
        return 1;
    }

    // Levels at 50 Hz: a voiced envelope with some roughness.
    const auto level = [](qint64 ms) {
        const double t = double(ms) / 1000.0;
        return float(std::clamp(0.45 + 0.35 * std::sin(t * 7.0) + 0.1 * std::sin(t * 31.0), 0.0, 1.0));
    };
    const QString sentence = QStringLiteral("明天下午三点把新版发布清单发给设计和工程团队，然后确认交付日期和负责人");

    session.setActiveMode(CaptureMode::dictation);
    session.setActiveSession(capture(CaptureMode::dictation, IntelligenceMode::remote));
    session.setPhase(CapturePhase::listening);
    session.updateHUD();
    QQuickWindow* window = session.hudController().panel();
    if (!window)
        std::printf("%s: no HUD panel (the HUD content could not be made)\n", platform);

    print(platform, "listening", measure(window, seconds, [&](qint64 ms) {
              session.setAudioLevel(level(ms));
              session.setCaptureElapsed(double(ms) / 1000.0);
          }));

    qint64 lastPartial = -1;
    int characters = 0;
    print(platform, "live text", measure(window, seconds, [&](qint64 ms) {
              session.setAudioLevel(level(ms));
              if (lastPartial < 0 || ms - lastPartial >= 300) {
                  lastPartial = ms;
                  characters = characters % sentence.size() + 1;
                  session.setPartialTranscript(sentence.left(characters));
              }
          }));

    session.setPartialTranscript(QString());
    session.setPhase(CapturePhase::enhancing);
    session.updateHUD();
    print(platform, "polishing", measure(window, seconds, [](qint64) {}));

    session.setActiveSession(std::nullopt);
    session.setPhase(CapturePhase::idle);
    session.updateHUD();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (mode.isEmpty()) {
        // Each platform in a process of its own: the application object fixes its platform.
        int status = 0;
        for (const char* platform : {"offscreen", "x11"}) {
            const int code = QProcess::execute(QString::fromLocal8Bit(argv[0]),
                                               {QString::fromLatin1(platform), QString::number(seconds)});
            status = status ? status : code;
        }
        return status;
    }
    std::unique_ptr<HeadlessDesktop> desktop;
    if (mode == "x11") {
        desktop = std::make_unique<HeadlessDesktop>(HeadlessDesktop::Options{.x11 = true, .windowManager = true});
        if (!desktop->start()) {
            std::printf("x11: no headless session: %s\n", qPrintable(desktop->failure()));
            return 0;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform has no GL: Qt Quick draws in software there.
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    }
    QApplication application(argc, argv);
    return run(mode.constData(), seconds);
}
