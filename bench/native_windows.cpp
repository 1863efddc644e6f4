// The frontmost-window lookups of a delivery under sway, headless, with 8 native test windows: the
// focused window through SwayWindows::active (get_tree), a window focused through activate (to
// sway's answer), and the window named through the index of 300 desktop entries
// (bench/support/DesktopCrowd.h) by its app_id, its StartupWMClass and the program of its process,
// and a focus switch told through watchFocus (sway's window event), from the request that made it.
// Median and max per lookup.
//
//     bench_native_windows [--runs N]

#include "DesktopCrowd.h"
#include "HeadlessSway.h"
#include "WaylandTestWindow.h"
#include "linux/desktop/XdgApplicationIndex.h"
#include "linux/wayland/SwayWindows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// The window choices below depend on this count: the activation runs alternate between windows 0
// and 7, the watched switches between 1 and 6. With a count of 3 the second pair would be window 1
// twice, so no focus would change and each wait for news of it would run out.
constexpr int windowCount = 8;

// Times each call of step by itself, in milliseconds, so whatever the step does, printing
// included, is in the figure. Needs at least one run, since the median and back() read from a
// non-empty vector. With 200 runs the median is times[100], the upper of the two middle values.
void report(const char* label, int runs, const std::function<void(int)>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-56s median %9.3f ms   max %9.3f ms\n", label, times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("runs"), QStringLiteral("runs per lookup"), QStringLiteral("N"), QStringLiteral("200")});
    parser.process(application);
    // toInt() gives 0 for text that is not a number, and the lower bound of 1 then keeps report()
    // from an empty list.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir root;
    // Set before anything reads the desktop entries, so that the lookups see the crowd written
    // below share/applications instead of the user's own applications. Nothing here creates the
    // system folder.
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("system")).toUtf8());
    if (!bench::writeCrowdEntries(root.filePath(QStringLiteral("share/applications")))) {
        std::fprintf(stderr, "cannot write the desktop entries\n");
        return 1;
    }

    HeadlessSway sway;
    QString error;
    if (!sway.start({}, &error)) {
        std::fprintf(stderr, "sway: %s\n", qPrintable(error));
        return 1;
    }
    // Declared after root and sway, so the early returns, which skip the stop() loop at the end,
    // still destroy the windows before the compositor and the log folder.
    std::array<ChildProcess, windowCount> windows;
    const QStringList environment{
        QStringLiteral("QT_QPA_PLATFORM=wayland"),
        QStringLiteral("WAYLAND_DISPLAY=") + sway.waylandDisplay(),
        QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION=1"),
    };
    SwayWindows native;
    for (int i = 0; i < windowCount; ++i) {
        // Padded to three digits, giving crowd-000 to crowd-007, the same form as the names of the
        // desktop entries.
        const QString appId = QStringLiteral("crowd-%1").arg(i, 3, 10, QLatin1Char('0'));
        if (!windows[i].start(WaylandTestWindow::program(), {QStringLiteral("--app-id"), appId}, environment,
                              root.filePath(appId + QStringLiteral(".log")), &error)) {
            std::fprintf(stderr, "window: %s\n", qPrintable(error));
            return 1;
        }
        // One at a time: a new window takes the focus once sway has it in its tree.
        const auto until = std::chrono::steady_clock::now() + 60s;
        // Looks every 20 ms until the focused window belongs to the process just started. The
        // deadline is checked only after a failed look and is set anew for each window.
        for (;;) {
            const std::optional<NativeWindow> focused = native.active();
            if (focused && focused->processIdentifier == windows[i].pid())
                break;
            if (std::chrono::steady_clock::now() > until) {
                std::fprintf(stderr, "window %d did not take the focus\n", i);
                return 1;
            }
            QThread::msleep(20);
        }
    }
    std::printf("sway headless, %d native windows, %lld desktop entries, %d runs\n", windowCount,
                qlonglong(XdgApplicationEntries::all().size()), runs);

    // The answer is dropped; only the time of the query counts.
    report("SwayWindows::active (get_tree)", runs, [&](int) { native.active(); });
    report("SwayWindows::activate, each time another window", runs, [&](int i) {
        const ChildProcess& window = windows[std::size_t(i % 2 ? 0 : windowCount - 1)];
        if (!native.activate(qint32(window.pid()), std::nullopt))
            std::fprintf(stderr, "sway did not focus a window\n");
    });

    // A watch of its own connection, as the tray panel's; told once subscribed, before the runs.
    SwayWindows watched;
    // Guards told. The main thread blocks in wait_for without running an event loop, so the
    // callback has to come from another thread.
    std::mutex toldLock;
    std::condition_variable toldChanged;
    // A count rather than a flag: a waiter compares it with an earlier reading, so news that
    // arrives before the wait begins is not lost.
    quint64 told = 0;
    // Kept until main returns. As it is declared after the lock, the condition and the counter, it
    // is released before them, and the callback refers to all three.
    const std::shared_ptr<void> watch = watched.watchFocus([&] {
        std::lock_guard lock(toldLock);
        ++told;
        toldChanged.notify_all();
    });
    // True as soon as told exceeds the earlier reading, at once if it already does; false after 10
    // s without news.
    const auto toldAfter = [&](quint64 before) {
        std::unique_lock lock(toldLock);
        return toldChanged.wait_for(lock, 10s, [&] { return told > before; });
    };
    // Compares with 0 rather than a fresh reading, because the first call may already have come by
    // now.
    if (!toldAfter(0)) {
        std::fprintf(stderr, "the watch never subscribed\n");
        return 1;
    }
    // The figure covers both the answer to activate and the wait for the callback, whichever of
    // them arrives first.
    report("a switch told through watchFocus, from its request", runs, [&](int i) {
        quint64 before = 0;
        {
            // Read before the request: with told at 5, the event makes it 6 and the wait ends.
            // Read afterwards, it could already be 6, and the wait would last the full 10 s. The
            // inner scope frees the lock so that the callback can take it during activate.
            std::lock_guard lock(toldLock);
            before = told;
        }
        // Run 0 asks for window 6, while the activation runs left 0 or 7 focused, so the first
        // request is a real switch too.
        const ChildProcess& window = windows[std::size_t(i % 2 ? 1 : windowCount - 2)];
        if (!native.activate(qint32(window.pid()), std::nullopt) || !toldAfter(before))
            std::fprintf(stderr, "a switch was not told\n");
    });

    // One snapshot taken outside the timing, so the three reports below measure the lookup and not
    // the building of the index.
    const auto index = XdgApplicationIndex::shared()->snapshot();
    const NativeWindow byId{qint32(windows[0].pid()), QStringLiteral("crowd-000"), QStringLiteral("t"), false};
    // 150 is divisible by 3, so its entry carries StartupWMClass=Crowd-150. Process id 0 leaves no
    // process to match by.
    const NativeWindow byClass{0, QStringLiteral("Crowd-150"), QStringLiteral("t"), false};
    // No crowd entry has this app_id, so the lookup has to go on to the process, whose program is
    // the test window that no crowd entry starts.
    const NativeWindow byProgram{qint32(windows[0].pid()), QStringLiteral("org.example.None"), QStringLiteral("t"), false};
    // Checks the three answers before timing them, so that a lookup ending in the wrong place is
    // not reported as a figure. The third must find no entry at all.
    if (index->desktopIdOf(byId) != QStringLiteral("crowd-000") || index->desktopIdOf(byClass) != QStringLiteral("crowd-150")
        || index->desktopIdOf(byProgram)) {
        std::fprintf(stderr, "the index names the windows wrongly\n");
        return 1;
    }
    report("desktop-file id by app_id", runs, [&](int) { index->desktopIdOf(byId); });
    report("desktop-file id by StartupWMClass", runs, [&](int) { index->desktopIdOf(byClass); });
    report("desktop-file id by the program of its process (unmatched)", runs,
           [&](int) { index->desktopIdOf(byProgram); });
    for (ChildProcess& window : windows)
        window.stop();
    return 0;
}
