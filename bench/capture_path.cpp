// The capture path from the finishing press of the default shortcut to the text in another program
// and the stored entry, in a headless desktop (Xvfb, openbox, session and accessibility buses, a
// sound server) over the live services: context capture, deliverer, shortcut monitor, file
// history. Only the speech is scripted: its stop answers after --final-decode-ms (default 0; the
// speech path benchmark's figure for a 5 s utterance stands in for the recogniser's last pass).
// Raw-route dictations into a Qt line edit of another process, Ctrl tapped through XTest to start
// and to finish, with the HUD off and on (on: the program object's own HUD panel, made hidden at
// start-up, drawn by the renderer the program chooses); per milestone, median, p95 and max of its
// time from the finishing press. The target stamps the moment it shows the text on the monotonic
// clock, through a pipe. Goal: press to text <= 400 ms for a 5 s utterance on 8 cores.
//
//     bench_capture_path [--final-decode-ms N] [--runs N]

#include "tests/support/capture/ControllerTwins.h"
#include "tests/support/capture/LiveCaptureSession.h"

#include "HeadlessDesktop.h"
#include "app/platform/QuickRendererChoice.h"
#include "linux/delivery/AccessibilityTextDeliverer.h"
#include "linux/panels/FloatingPanelController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would clash with the Qt headers.
#include "tests/hotkeys/XTestKeyPoster.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace sovri;
using namespace std::chrono;

namespace {

// Client windows of their own process-less connection, as other programs' windows; closed with
// the connection.
class ClientWindows;
ClientWindows* openClientWindows(int count);
void closeClientWindows(ClientWindows* windows);

// Desktop entries like an installed system's, into `folder`/applications.
bool writeDesktopEntries(const QString& folder, int count)
{
    const QString applications = folder + QStringLiteral("/applications");
    if (!QDir().mkpath(applications))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile entry(applications + QStringLiteral("/org.example.bench%1.desktop").arg(i));
        if (!entry.open(QIODevice::WriteOnly))
            return false;
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Bench Application %1\nName[zh_CN]=测试应用 %1\n"
                                   "GenericName=Tool %1\nComment=An application of the benchmark's desktop\n"
                                   "Exec=bench-application-%1 %U\nIcon=bench-application-%1\nCategories=Utility;\n"
                                   "StartupWMClass=bench-client-%2\nMimeType=text/plain;\nKeywords=bench;tool;\n")
                        .arg(i)
                        .arg(i % 30)
                        .toUtf8());
    }
    return true;
}

// The steps after the finishing press, in their order on the path.
struct Step {
    const char* label;
    std::optional<CaptureMilestone> milestone;  // absent: the text seen in the target
};
const Step steps[] = {
    {"stopRequested", CaptureMilestone::stopRequested},
    {"transcriptionFinished", CaptureMilestone::transcriptionFinished},
    {"processingFinished", CaptureMilestone::processingFinished},
    {"deliveryCommitted", CaptureMilestone::deliveryCommitted},
    {"text in the target", std::nullopt},
    {"historySaved", CaptureMilestone::historySaved},
};
constexpr size_t stepCount = std::size(steps);

// The deliverer's own steps, each where it ended.
using DelivererTimings = AccessibilityTextDeliverer::Timings;
struct DelivererStep {
    const char* label;
    qint64 DelivererTimings::*at;
};
const DelivererStep delivererSteps[] = {
    {"delivery started", &DelivererTimings::startedAt},
    {"target checked", &DelivererTimings::targetCheckedAt},
    {"target activated", &DelivererTimings::activatedAt},
    {"keys prepared", &DelivererTimings::keysPreparedAt},
    {"clipboard saved", &DelivererTimings::clipboardSavedAt},
    {"focus validated", &DelivererTimings::focusValidatedAt},
    {"clipboard set", &DelivererTimings::clipboardWrittenAt},
    {"paste watched", &DelivererTimings::pasteWatchedAt},
    {"last focus read", &DelivererTimings::lastFocusReadAt},
    {"key events posted", &DelivererTimings::keystrokePostedAt},
};
constexpr size_t delivererStepCount = std::size(delivererSteps);

double nearestRank(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// The target's stamps: "<CLOCK_MONOTONIC ns> <text as hex>" per change of its field.
class StampPipe {
public:
    explicit StampPipe(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) == 0)
            m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
    }
    ~StampPipe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    void drain()
    {
        read();
        m_buffer.clear();
    }
    // When the target first showed `text`, if it has by now.
    std::optional<MonotonicInstant> shown(const QString& text)
    {
        read();
        const QByteArray wanted = text.toUtf8().toHex();
        for (const QByteArray& line : m_buffer.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 2 && fields[1] == wanted)
                return MonotonicInstant(nanoseconds(fields[0].toLongLong()));
        }
        return std::nullopt;
    }

private:
    void read()
    {
        char chunk[4096];
        for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, chunk, sizeof chunk)) > 0;)
            m_buffer.append(chunk, n);
    }

    int m_fd = -1;
    QByteArray m_buffer;
};

// The first show's cost depends on it: the program draws in software where it finds no GPU.
const char* rendererName(QQuickWindow* window)
{
    const QSGRendererInterface* renderer = window ? window->rendererInterface() : nullptr;
    if (!renderer)
        return "no";
    switch (renderer->graphicsApi()) {
    case QSGRendererInterface::Software: return "software";
    case QSGRendererInterface::OpenGL: return "OpenGL";
    default: return "another";
    }
}

int measure(bool hud, int runs, int finalDecodeMs)
{
    QLoggingCategory::setFilterRules(QStringLiteral("app.sovri.mac.*=false"));
    auto trace = std::make_shared<RecordingTraceObserver>();
    // With the HUD, the program object makes the views' engine and the hidden HUD panel.
    LiveCaptureSession live({.presentsFloatingPanels = hud, .trace = trace});
    const char* label = hud ? "HUD on" : "HUD off";
    if (const QString failure = live.failure(); !failure.isEmpty()) {
        std::printf("%s: the session did not start: %s\n", label, qPrintable(failure));
        return 1;
    }
    live.speech->finalDecode = milliseconds(finalDecodeMs);
    QTemporaryDir folder;
    StampPipe pipe(folder.filePath(QStringLiteral("stamps")));
    TargetWindow target({QStringLiteral("--field"), QStringLiteral("line"), QStringLiteral("--stamps"),
                         folder.filePath(QStringLiteral("stamps"))});
    if (!pipe.isOpen() || !target.ready()) {
        std::printf("%s: the target window did not start\n", label);
        return 1;
    }
    AppSession& session = *live.session;
    XTestKeyPoster keys;
    std::vector<double> figures[stepCount];
    std::vector<double> delivererFigures[delivererStepCount];
    const auto* deliverer = dynamic_cast<const AccessibilityTextDeliverer*>(session.dependencies().textDelivery.get());
    std::vector<double> toListening;  // phase
    std::vector<double> toShown;      // the panel's first frame after it
    std::vector<double> worstLate;    // per dictation
    MonotonicInstant listeningAt;
    QObject::connect(&session, &AppSession::phaseChanged, [&] {
        if (session.phase() == CapturePhase::listening)
            listeningAt = MonotonicClock::now();
    });
    // Frames are swapped on the drawing thread.
    std::atomic<qint64> swappedAt {0};
    QMetaObject::Connection swaps;
    const auto followPanel = [&] {
        QQuickWindow* window = hud ? session.hudController().panel() : nullptr;
        if (window && !swaps)
            swaps = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
                swappedAt = duration_cast<nanoseconds>(MonotonicClock::now().time_since_epoch()).count();
            }, Qt::DirectConnection);
    };
    followPanel();
    QElapsedTimer probeClock;
    probeClock.start();
    qint64 lastProbe = probeClock.nsecsElapsed();
    double worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        worst = std::max(worst, double(now - lastProbe) / 1e6 - 5.0);
        lastProbe = now;
    });
    probe.start();
    int failed = 0;
    bool panelShown = false;
    for (int run = 0; run < runs; ++run) {
        target.command("set ");
        captureFocusIn(*session.dependencies().context, target);
        pipe.drain();
        const QString text = QStringLiteral("第%1次口述的文字").arg(run + 1);
        live.speech->transcripts = {text};
        QCoreApplication::processEvents();
        lastProbe = probeClock.nsecsElapsed();
        worst = 0;
        swappedAt = 0;
        listeningAt = {};
        const MonotonicInstant startPressed = MonotonicClock::now();
        keys.chord({XTestKeyPoster::controlL});
        if (!live.waitForPhase(CapturePhase::listening, 5000)) {
            ++failed;
            live.waitForPhase(CapturePhase::idle, 15000);
            continue;
        }
        followPanel();
        toListening.push_back(duration<double, std::milli>(listeningAt - startPressed).count());
        if (hud) {
            const qint64 listeningNs = duration_cast<nanoseconds>(listeningAt.time_since_epoch()).count();
            if (spinUntil([&] { return swappedAt.load() >= listeningNs; }, 3000))
                toShown.push_back(double(swappedAt.load() - duration_cast<nanoseconds>(startPressed.time_since_epoch()).count()) / 1e6);
        }
        panelShown = panelShown || (session.hudController().panel() && session.hudController().panel()->isVisible());
        const qsizetype finishedBefore = trace->finished.size();
        const MonotonicInstant pressed = MonotonicClock::now();
        keys.chord({XTestKeyPoster::controlL});
        std::optional<MonotonicInstant> shown;
        const bool done = spinUntil([&] {
            shown = shown ? shown : pipe.shown(text);
            return shown && trace->finished.size() > finishedBefore && session.phase() == CapturePhase::idle;
        }, 15000);
        if (!done || trace->finished.last().outcome() != CaptureTraceOutcome::completed) {
            ++failed;
            live.waitForPhase(CapturePhase::idle, 15000);
            continue;
        }
        worstLate.push_back(worst);
        const auto& instants = trace->finished.last().instants();
        for (size_t i = 0; i < stepCount; ++i) {
            const std::optional<MonotonicInstant> at =
                steps[i].milestone ? std::optional(instants.value(*steps[i].milestone, pressed)) : shown;
            figures[i].push_back(duration<double, std::milli>(*at - pressed).count());
        }
        const qint64 pressedNs = duration_cast<nanoseconds>(pressed.time_since_epoch()).count();
        for (size_t i = 0; deliverer && i < delivererStepCount; ++i) {
            if (const qint64 at = deliverer->lastTimings().*delivererSteps[i].at)
                delivererFigures[i].push_back(double(at - pressedNs) / 1e6);
        }
    }

    std::printf("%s (panel %s), %zu of %d dictations, final decode %d ms; ms from the finishing press:\n", label,
                panelShown ? "shown" : "never shown", figures[0].size(), runs, finalDecodeMs);
    for (size_t i = 0; i < stepCount; ++i)
        std::printf("  %-22s median %7.1f   p95 %7.1f   max %7.1f\n", steps[i].label, nearestRank(figures[i], 0.5),
                    nearestRank(figures[i], 0.95), nearestRank(figures[i], 1.0));
    std::printf("  the deliverer's steps, where each ended (of the dictations that ran it):\n");
    for (size_t i = 0; i < delivererStepCount; ++i) {
        if (!delivererFigures[i].empty())
            std::printf("    %-20s median %7.1f   p95 %7.1f   max %7.1f\n", delivererSteps[i].label,
                        nearestRank(delivererFigures[i], 0.5), nearestRank(delivererFigures[i], 0.95),
                        nearestRank(delivererFigures[i], 1.0));
    }
    std::printf("  start side, ms from the starting press:\n");
    std::printf("  %-22s median %7.1f   p95 %7.1f   max %7.1f\n", "listening", nearestRank(toListening, 0.5),
                nearestRank(toListening, 0.95), nearestRank(toListening, 1.0));
    if (hud)
        std::printf("  %-22s median %7.1f   p95 %7.1f   max %7.1f   (first: %.1f; %s renderer)\n", "listening shown",
                    nearestRank(toShown, 0.5), nearestRank(toShown, 0.95), nearestRank(toShown, 1.0),
                    toShown.empty() ? std::nan("") : toShown.front(), rendererName(session.hudController().panel()));
    std::printf("  UI probe (5 ms), worst lateness per dictation: median %6.1f   p95 %6.1f   max %6.1f (first: %.1f)\n",
                nearestRank(worstLate, 0.5), nearestRank(worstLate, 0.95), nearestRank(worstLate, 1.0),
                worstLate.empty() ? std::nan("") : worstLate.front());
    if (failed)
        std::printf("  %d dictation(s) did not complete\n", failed);
    std::fflush(stdout);
    return failed == runs ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The parent only starts the desktop, before any display exists. A mode's process starts as
    // the program does: its application object, style and renderer.
    const bool oneMode = std::any_of(argv + 1, argv + argc, [](const char* argument) { return std::strcmp(argument, "--hud") == 0; });
    std::unique_ptr<QCoreApplication> application;
    if (oneMode) {
        application = std::make_unique<QApplication>(argc, argv);
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        QuickRendererChoice::applyBeforeFirstWindow(QProcessEnvironment::systemEnvironment());
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("final-decode-ms"), QStringLiteral("delay of the speech stop"), QStringLiteral("ms"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("dictations per mode"), QStringLiteral("n"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("hud"), QStringLiteral("one mode only, in the running session"), QStringLiteral("on|off")});
    parser.process(*application);
    const int finalDecodeMs = std::max(0, parser.value(QStringLiteral("final-decode-ms")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    if (parser.isSet(QStringLiteral("hud")))
        return measure(parser.value(QStringLiteral("hud")) == u"on", runs, finalDecodeMs);

    // One desktop for both modes, each in a process of its own: the session and its shortcut
    // monitor are made once per process.
    HeadlessDesktop desktop(HeadlessDesktop::Options{.pulseAudio = true, .x11 = true, .windowManager = true,
                                                     .dbus = true, .atspi = true});
    if (!desktop.start()) {
        std::fprintf(stderr, "headless desktop: %s\n", qPrintable(desktop.failure()));
        return 1;
    }
    // The desktop of a used system: its entries and other programs' windows.
    // The session's own data folder holds the target's entry; these come as the system's.
    const QString data = desktop.folder() + QStringLiteral("/system-data");
    if (!writeDesktopEntries(data, 300)) {
        std::fprintf(stderr, "the desktop entries could not be written\n");
        return 1;
    }
    const QByteArray systemFolders = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(data) + ':'
                                 + (systemFolders.isEmpty() ? QByteArrayLiteral("/usr/local/share:/usr/share") : systemFolders));
    ClientWindows* clients = openClientWindows(30);
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average %s", load.readLine().constData());
    std::fflush(stdout);
    int status = 0;
    for (const char* hud : {"off", "on"}) {
        const int code = QProcess::execute(QCoreApplication::applicationFilePath(),
                                           {QStringLiteral("--hud"), QString::fromLatin1(hud), QStringLiteral("--runs"),
                                            QString::number(runs), QStringLiteral("--final-decode-ms"),
                                            QString::number(finalDecodeMs)});
        status = status ? status : code;
    }
    closeClientWindows(clients);
    return status;
}

namespace {

class ClientWindows {
public:
    Display* display = nullptr;
};

ClientWindows* openClientWindows(int count)
{
    auto* windows = new ClientWindows;
    windows->display = XOpenDisplay(nullptr);
    if (!windows->display)
        return windows;
    Display* display = windows->display;
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    const long process = long(::getpid());
    for (int i = 0; i < count; ++i) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40 + 20 * i, 40 + 10 * i, 320,
                                                  200, 0, 0, 0xffffff);
        const QByteArray title = QStringLiteral("文档 %1 — Bench Client").arg(i).toUtf8();
        XStoreName(display, window, title.constData());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
        QByteArray name = "bench-client-" + QByteArray::number(i);
        XClassHint hint {name.data(), name.data()};
        XSetClassHint(display, window, &hint);
        XChangeProperty(display, window, pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&process), 1);
        XMapWindow(display, window);
    }
    XSync(display, False);
    return windows;
}

void closeClientWindows(ClientWindows* windows)
{
    if (windows->display)
        XCloseDisplay(windows->display);
    delete windows;
}

}  // namespace
