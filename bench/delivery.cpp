// Latency of a delivery in the headless desktop (Xvfb, openbox, session bus, AT-SPI), against the
// test tree's Qt target windows. For a line edit and a text edit, the median of 20 runs of: the
// clipboard write to the paste seen on the accessibility bus, and the whole deliver call with the
// restore of the user's clipboard; beside the floor of one bare XTest Ctrl+V to the same window,
// from the keys to the text on the bus.

#include "HeadlessDesktop.h"
#include "tests/delivery/TargetWindow.h"
#include "tests/support/Settle.h"

#include "linux/SovriLinux.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sovri;

namespace {

constexpr int runs = 20;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<QString> valueOnTheBus(qint32 pid)
{
    auto read = [pid] { return AtSpiFocusReader::shared().read(pid, true).value; };
    return settle(AtSpiWorker::shared().run(std::move(read))).value.value_or(std::nullopt);
}

void measure(const char* label, const QString& field, AccessibilityContextService& capture,
             AccessibilityTextDeliverer& deliverer, XTestKeystrokePoster& poster)
{
    TargetWindow target({QStringLiteral("--field"), field});
    if (!target.ready()) {
        std::printf("%-10s target window did not start\n", label);
        return;
    }
    std::vector<double> confirmed, whole, floor;
    for (int run = 0; run < runs; ++run) {
        target.command("set ");
        const CapturedContext context = captureFocusIn(capture, target);
        QElapsedTimer timer;
        timer.start();
        const auto result = settle(deliverer.deliver(QStringLiteral("bench text"), context, false,
                                                     TextDeliveryTargetPolicy::requireCurrent));
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!result.value)
            continue;
        whole.push_back(elapsed);
        const auto timings = deliverer.lastTimings();
        if (timings.pasteConfirmedAt)
            confirmed.push_back(double(timings.pasteConfirmedAt - timings.clipboardWrittenAt));
    }
    for (int run = 0; run < runs; ++run) {
        target.command("set ");
        captureFocusIn(capture, target);
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("floor"));
        QGuiApplication::clipboard()->setMimeData(mime);
        QElapsedTimer timer;
        timer.start();
        poster.post({KeyChord::paste(false)});
        if (spinUntil([&] { return valueOnTheBus(target.pid()) == QStringLiteral("floor"); }, 3000))
            floor.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("%-10s write→paste confirmed %7.1f ms   whole deliver %7.1f ms   bare Ctrl+V floor %6.1f ms   (median of %zu/%zu/%zu)\n",
                label, median(confirmed), median(whole), median(floor), confirmed.size(), whole.size(), floor.size());
}

}  // namespace

int main(int argc, char** argv)
{
    HeadlessDesktop desktop(HeadlessDesktop::Options {.x11 = true, .windowManager = true, .dbus = true, .atspi = true});
    if (!desktop.start()) {
        std::fprintf(stderr, "headless desktop: %s\n", qPrintable(desktop.failure()));
        return 1;
    }
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("app.sovri.mac.*=false"));
    AccessibilityContextService capture([] { return false; });
    AccessibilityTextDeliverer deliverer([] { return false; });
    XTestKeystrokePoster poster;
    std::printf("delivery in the headless desktop, %d runs each\n", runs);
    measure("line edit", QStringLiteral("line"), capture, deliverer, poster);
    measure("text edit", QStringLiteral("text"), capture, deliverer, poster);
    return 0;
}
