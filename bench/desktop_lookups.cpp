// The desktop lookups of a press on a crowded desktop: 300 desktop entries and 30 client windows of
// another process in a headless session (bench/support/DesktopCrowd.h). Per lookup, median and max
// over the runs: the scan of the entries (off the user-interface thread, once per change of the
// folders), naming every window through the index, X11Desktop::applicationIdentifier (context
// capture, per window), the legacy identity's answer as its thread works it out, and its read at
// a press (the kept answer).
//
//     bench_desktop_lookups [--runs N]

#include "DesktopCrowd.h"
#include "linux/desktop/XdgApplicationIndex.h"
#include "linux/platform/LinuxApplicationIdentityMonitor.h"
#include "linux/x11/X11Desktop.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace sovri;

namespace {

void report(const char* label, int runs, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-48s median %9.3f ms   max %9.3f ms\n", label, times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv)
{
    HeadlessDesktop desktop(HeadlessDesktop::Options{.x11 = true, .windowManager = true});
    if (!desktop.start()) {
        std::fprintf(stderr, "headless desktop: %s\n", qPrintable(desktop.failure()));
        return 1;
    }
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("system")).toUtf8());
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("runs"), QStringLiteral("runs per lookup"), QStringLiteral("N"), QStringLiteral("20")});
    parser.process(application);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    if (!bench::writeCrowdEntries(root.filePath(QStringLiteral("share/applications")))) {
        std::fprintf(stderr, "cannot write the desktop entries\n");
        return 1;
    }
    bench::CrowdWindows crowd;
    QString error;
    if (!crowd.open(30, &error)) {
        std::fprintf(stderr, "crowd windows: %s\n", qPrintable(error));
        return 1;
    }
    QList<X11Client> clients = X11ClientList::read();
    clients.erase(std::remove_if(clients.begin(), clients.end(), [&](const X11Client& c) { return c.pid != crowd.pid(); }),
                  clients.end());
    std::printf("%lld desktop entries, %lld crowd windows, %d runs\n",
                qlonglong(XdgApplicationEntries::all().size()), qlonglong(clients.size()), runs);

    report("scan of the entries (XdgApplicationIndex)", runs,
           [] { XdgApplicationIndex::Snapshot snapshot(XdgApplicationEntries::all()); });
    const auto index = XdgApplicationIndex::shared()->snapshot();
    report("every window named through the index", runs, [&] {
        for (const X11Client& client : clients)
            index->desktopIdOf(client);
    });
    report("X11Desktop::applicationIdentifier, every window", runs, [&] {
        for (const X11Client& client : clients)
            X11Desktop::shared().applicationIdentifier(quint32(client.window));
    });
    report("legacy answer, worked out off the UI thread", runs,
           [&] { LinuxApplicationIdentityMonitor::legacyApplicationRuns(*index); });
    LinuxApplicationIdentityMonitor monitor(QProcessEnvironment::systemEnvironment(), XdgApplicationIndex::shared());
    monitor.legacyApplicationIsRunning();
    report("legacy answer, read at a press", runs, [&] { monitor.legacyApplicationIsRunning(); });
    crowd.close();
    return 0;
}
