// Latency of a delivery in the headless desktop (Xvfb, openbox, session bus, AT-SPI), against the
// test tree's Qt target windows. For a line edit and a text edit, the median of 20 runs of: the
// clipboard write to the paste seen on the accessibility bus, and the whole deliver call with the
// restore of the user's clipboard; beside the floor of one bare XTest Ctrl+V to the same window,
// from the keys to the text on the bus. Then, per desktop, commit → the text in the target (the
// delivery's commit, when its keys went out, to the text read on the bus), median and p95 of 30:
// X11 first, then native Wayland windows under sway and KWin run headless.
//
// GNOME (gnome-shell headless, its own session, with the portal and GNOME's backend): the
// RemoteDesktop portal's keyboard into a focused native Wayland window. open() through the system
// dialog (answered by keys sent through mutter) to the first Ctrl+V seen by the window, once; then
// send() to the window's "press Ctrl+V", median and p95 of 30 sends. Then commit → text in a native
// line edit as the other desktops', in a process of its own (`--gnome-delivery`): that process is
// an X client of the shell's XWayland, whose clipboard GNOME hands to native windows, and the first
// delivery's dialog is answered first.

#include "HeadlessDesktop.h"
#include "HeadlessGnomeShell.h"
#include "HeadlessSway.h"
#include "KWinSession.h"
#include "tests/delivery/TargetWindow.h"
#include "tests/support/Settle.h"

#include "linux/SovriLinux.h"
#include "linux/wayland/WaylandDelivery.h"
#include "linux/wayland/RemoteDesktopKeyboard.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sovri;

namespace {

constexpr int runs = 20;
constexpr int commitRuns = 30;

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
            confirmed.push_back(double(timings.pasteConfirmedAt - timings.clipboardWrittenAt) / 1e6);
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

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// Commit → the text on the bus, for a target already focused where `deliverer` reaches it.
void measureCommitToText(const char* label, TargetWindow& target, AccessibilityContextService& capture,
                         AccessibilityTextDeliverer& deliverer)
{
    std::vector<double> seen;
    for (int run = 0; run < commitRuns; ++run) {
        target.command("set ");
        const CapturedContext context = captureFocusIn(capture, target);
        const QString text = QStringLiteral("bench %1").arg(run);
        QElapsedTimer sinceCommit;
        std::optional<double> landed;
        auto delivery = deliverer.deliver(text, context, false, TextDeliveryTargetPolicy::requireCurrent, [&] {
            sinceCommit.start();
            // The restore pause follows the commit: the text is watched for while it runs.
            QTimer* poll = new QTimer;
            poll->setInterval(1);
            QObject::connect(poll, &QTimer::timeout, [&, poll, pid = target.pid(), text] {
                if (valueOnTheBus(pid) == text) {
                    landed = sinceCommit.nsecsElapsed() / 1e6;
                    poll->deleteLater();
                } else if (sinceCommit.elapsed() > 3000) {
                    poll->deleteLater();
                }
            });
            poll->start();
        });
        const auto result = settle(std::move(delivery));
        spinUntil([&] { return landed.has_value(); }, 3000);
        if (result.value && landed)
            seen.push_back(*landed);
    }
    std::printf("%-28s commit→text in target %7.1f ms median   %7.1f ms p95   (%zu of %d)\n", label,
                median(seen), percentile(seen, 0.95), seen.size(), commitRuns);
}

void measureSway(AccessibilityContextService& capture)
{
    // sway points this process at its runtime folder, which goes with it.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    HeadlessSway sway;
    QString error;
    if (!sway.start({}, &error)) {
        std::printf("%-28s sway did not start: %s\n", "sway, native line edit", qPrintable(error));
        return;
    }
    WaylandDelivery wayland = WaylandDelivery::forDesktop(DesktopShortcutKind::sway, {});
    wayland.install();
    AccessibilityTextDeliverer deliverer(
        AccessibilityTextDeliverer::Platform::live([] { return false; }, wayland.route, wayland.windows));
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
    qputenv("QT_QPA_PLATFORM", "xcb");
    const auto focused = [&] {
        sway.swaymsg({QStringLiteral("[pid=%1 title=\"^Sovri Target$\"] focus").arg(target.pid())});
        const auto active = wayland.windows->active();
        return active && active->processIdentifier == target.pid();
    };
    if (!target.ready() || !spinUntil(focused, 10000)) {
        std::printf("%-28s the native target did not start\n", "sway, native line edit");
        return;
    }
    measureCommitToText("sway, native line edit", target, capture, deliverer);
}

// KWin sets this process's environment to its session; the desktop session's bus, display and
// runtime folder come back, so that this process and the target share its accessibility bus.
void measureKde(AccessibilityContextService& capture)
{
    const char* const label = "KDE, native line edit";
    QStringList kept;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "HOME",
                             "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
                             "XDG_SESSION_TYPE"})
        kept << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
    KWinSession kwin;
    const bool started = kwin.start();
    QByteArray socket;
    for (const QString& entry : kwin.environment()) {
        if (entry.startsWith(QStringLiteral("XDG_RUNTIME_DIR=")))
            socket = (entry.mid(16) + u'/' + kwin.socketName()).toUtf8();
    }
    for (const QString& entry : std::as_const(kept)) {
        const qsizetype equals = entry.indexOf(u'=');
        qputenv(entry.left(equals).toUtf8().constData(), entry.mid(equals + 1).toUtf8());
    }
    if (!started) {
        std::printf("%-28s KWin did not start: %s\n", label, qPrintable(kwin.failure()));
        return;
    }
    qputenv("WAYLAND_DISPLAY", socket);
    WaylandDelivery wayland = WaylandDelivery::forDesktop(DesktopShortcutKind::kde, {});
    wayland.install();
    AccessibilityTextDeliverer deliverer(
        AccessibilityTextDeliverer::Platform::live([] { return false; }, wayland.route, wayland.windows));
    qputenv("QT_QPA_PLATFORM", "wayland");
    TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
    qputenv("QT_QPA_PLATFORM", "xcb");
    const auto focused = [&] {
        const auto active = wayland.windows->active();
        if (active && active->processIdentifier == target.pid())
            return true;
        wayland.windows->activate(target.pid(), std::nullopt);
        return false;
    };
    if (!target.ready() || !spinUntil(focused, 10000)) {
        std::printf("%-28s the native target did not start\n", label);
        return;
    }
    measureCommitToText(label, target, capture, deliverer);
}

void benchGnomePortal()
{
    using namespace std::chrono_literals;
    constexpr int sends = 30;
    const char* const label = "GNOME portal keyboard";
    HeadlessGnomeShell shell;
    QString error;
    if (!shell.start() || !shell.startPortal(&error) || !shell.openWindow(&error)) {
        std::printf("%-10s GNOME did not start: %s\n", label, qPrintable(shell.failure() + error));
        return;
    }
    const auto count = [&](const QString& line) { return shell.windowLines().count(line); };
    const QString paste = QStringLiteral("press Ctrl+V");
    // The shell may come back to its overview, which takes the keys, until it has settled.
    bool typed = false;
    for (int round = 0; round < 20 && !typed; ++round) {
        shell.hideOverview();
        typed = shell.type(QStringLiteral("k"), &error)
            && HeadlessGnomeShell::spinUntil([&] { return count(QStringLiteral("press K")) > 0; }, 1s);
    }
    RemoteDesktopKeyboard keyboard(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                                 QStringLiteral("sovri-bench-portal")));
    const qsizetype outs = count(QStringLiteral("focus out"));
    const qsizetype ins = count(QStringLiteral("focus in"));
    std::optional<bool> opened;
    QElapsedTimer timer;
    timer.start();
    QCoro::connect(keyboard.open(), &keyboard, [&](bool value) { opened = value; });
    if (!typed || !shell.answerPortalDialog(true, outs, [&] { return opened.has_value(); }, 60s, &error) || !*opened) {
        std::printf("%-10s did not open: %s\n", label, qPrintable(error));
        return;
    }
    const double openedAt = timer.nsecsElapsed() / 1e6;
    // The focus comes back to the window once the dialog has gone.
    const qsizetype first = count(paste);
    if (!HeadlessGnomeShell::spinUntil([&] { return count(QStringLiteral("focus in")) > ins; }, 60s)
        || !keyboard.send({KeyChord::paste(false)})
        || !HeadlessGnomeShell::spinUntil([&] { return count(paste) > first; }, 10s)) {
        std::printf("%-10s the first Ctrl+V never arrived\n", label);
        return;
    }
    const double firstPaste = timer.nsecsElapsed() / 1e6;
    std::vector<double> samples;
    for (int run = 0; run < sends; ++run) {
        const qsizetype before = count(paste);
        timer.restart();
        if (keyboard.send({KeyChord::paste(false)})
            && HeadlessGnomeShell::spinUntil([&] { return count(paste) > before; }, 10s))
            samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    const double p95 = samples.empty() ? 0 : samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("%s: open() through the dialog %7.1f ms, to the first Ctrl+V %7.1f ms   send→Ctrl+V median %6.2f ms   "
                "p95 %6.2f ms   (%zu/%d sends)\n",
                label, openedAt, firstPaste, median(samples), p95, samples.size(), sends);
}

QCoro::Task<> noteEnd(QCoro::Task<TextDeliveryReceipt> delivery, std::shared_ptr<std::optional<bool>> delivered)
{
    try {
        co_await delivery;
        *delivered = true;
    } catch (...) {
        *delivered = false;
    }
}

// The first delivery opens the portal's session: its dialog is shared through keys while it runs.
bool openGnomeSession(HeadlessGnomeShell& shell, TargetWindow& target, AccessibilityContextService& capture,
                      AccessibilityTextDeliverer& deliverer, QString* error)
{
    using namespace std::chrono_literals;
    const auto active = [&] { return target.command("active") == "yes"; };
    const CapturedContext context = captureFocusIn(capture, target);
    const auto delivered = std::make_shared<std::optional<bool>>();
    QCoro::Task<> running = noteEnd(
        deliverer.deliver(QStringLiteral("open"), context, false, TextDeliveryTargetPolicy::requireCurrent), delivered);
    if (!spinUntil([&] { return !active(); }, 60000)) {
        *error = QStringLiteral("no dialog took the focus");
        return false;
    }
    return shell.answerPortalDialog(true, [&] { return !active(); }, [&] { return active(); }, 60s, error)
           && spinUntil([&] { return delivered->has_value(); }, 60000) && **delivered;
}

int gnomeDelivery(int argc, char** argv)
{
    const char* const label = "GNOME, native line edit";
    HeadlessGnomeShell shell(HeadlessGnomeShell::Options{.xwayland = true, .accessibility = true});
    const bool started = shell.start();
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("app.sovri.mac.*=false"));
        QString error;
        // A seat without a keyboard gives no window the keyboard focus.
        if (!started || !shell.startPortal(&error) || !shell.chord({HeadlessGnomeShell::shiftL}, &error)
            || !installTargetDesktopEntry(shell.folder() + QStringLiteral("/data"), true)) {
            std::printf("%-28s GNOME did not start: %s\n", label, qPrintable(shell.failure() + error));
            return 1;
        }
        AtSpiFocusReader::follow();
        WaylandDelivery wayland = WaylandDelivery::forDesktop(DesktopShortcutKind::gnome, {});
        wayland.install();
        AccessibilityContextService capture([] { return false; });
        AccessibilityTextDeliverer deliverer(
            AccessibilityTextDeliverer::Platform::live([] { return false; }, wayland.route, wayland.windows));
        qputenv("QT_QPA_PLATFORM", "wayland");
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        qputenv("QT_QPA_PLATFORM", "xcb");
        const auto focused = [&] { return shell.hideOverview() && target.command("active") == "yes"; };
        if (!target.ready() || !spinUntil(focused, 15000) || !openGnomeSession(shell, target, capture, deliverer, &error)) {
            std::printf("%-28s the portal's session did not open: %s\n", label, qPrintable(error));
            status = 1;
        } else {
            measureCommitToText(label, target, capture, deliverer);
        }
    }
    shell.stop();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[argc - 1], "--gnome-delivery") == 0)
        return gnomeDelivery(argc - 1, argv);
    HeadlessDesktop desktop(HeadlessDesktop::Options {.x11 = true, .windowManager = true, .dbus = true, .atspi = true});
    if (!desktop.start()) {
        std::fprintf(stderr, "headless desktop: %s\n", qPrintable(desktop.failure()));
        return 1;
    }
    QGuiApplication app(argc, argv);
    // Names the targets' id, as a user's desktop names an application's.
    installTargetDesktopEntry(desktop.folder() + QStringLiteral("/data"));
    QLoggingCategory::setFilterRules(QStringLiteral("app.sovri.mac.*=false"));
    AccessibilityContextService capture([] { return false; });
    AccessibilityTextDeliverer deliverer([] { return false; });
    XTestKeystrokePoster poster;
    std::printf("delivery in the headless desktop, %d runs each\n", runs);
    measure("line edit", QStringLiteral("line"), capture, deliverer, poster);
    measure("text edit", QStringLiteral("text"), capture, deliverer, poster);
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        if (target.ready())
            measureCommitToText("X11, line edit", target, capture, deliverer);
    }
    measureSway(capture);
    measureKde(capture);
    benchGnomePortal();
    std::fflush(stdout);
    QProcess gnome;
    gnome.setProcessChannelMode(QProcess::ForwardedChannels);
    gnome.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gnome-delivery")});
    gnome.waitForFinished(-1);
    return 0;
}
