// Latency of global shortcuts: from an XTest key event to the trigger reaching the handler, on a
// private Xvfb. Prints the median and the 99th percentile of 200 presses for a key combination
// (Ctrl+Alt+V, which fires on the key's press) and for the modifier-only gesture Ctrl alone,
// toggle (which fires when Ctrl goes up), the latter with no window and with a focused window that
// listens to keys. The server hands recorded keys out when it next writes to any client: with
// nobody listening that waits for the monitor's periodic round trip (10 ms).
//
// Then sway, headless, with a native Wayland window focused: from the key event our virtual keyboard
// sends to the sway back-end's report of the binding, 50 presses each of Ctrl+Alt+V and of a Ctrl
// tap, median and 95th percentile.
//
// GNOME (gnome-shell headless, its own session): from the V press of Ctrl+Alt+V, sent through
// mutter's RemoteDesktop with a native window focused, to the arrival of the command GNOME runs
// for our custom keybinding (a recorder script, so a process start is included), median and p95
// of 50 presses.

//
// KDE Plasma 5.27 rows: kwin_wayland headless with the portal's KDE backend, keys sent through
// KWin's fake-input from a focused native Wayland window to the KDE back-end's report, median and
// p95 of 50: Ctrl+Alt+V through the portal (on the V press) and Ctrl alone through kwinrc (on the
// Ctrl release).

#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/hotkeys/HotkeySignature.h"
#include "linux/hotkeys/GlobalHotkeyMonitor.h"
#include "linux/hotkeys/GnomeShortcuts.h"
#include "linux/hotkeys/KdeShortcuts.h"
#include "linux/hotkeys/SwayShortcuts.h"

#include "HeadlessDesktop.h"
#include "HeadlessGnomeShell.h"
#include "HeadlessSway.h"
#include "KWinFakeInput.h"
#include "KWinSession.h"
#include "SwayVirtualInput.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTemporaryDir>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <linux/input-event-codes.h>

using namespace sovri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int presses = 200;
constexpr unsigned controlL = 37, altL = 64, letterV = 55;

// Reports counted, with the time of the last, from the thread that reports.
class Arrivals {
public:
    void note(Clock::time_point now = Clock::now())
    {
        std::lock_guard lock(m_mutex);
        m_last = now;
        ++m_count;
        m_changed.notify_all();
    }
    // The arrival time of trigger number `count`, or nothing after a second.
    std::optional<Clock::time_point> waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_count >= count; }))
            return std::nullopt;
        return m_last;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_last;
    int m_count = 0;
};

void key(Display* display, unsigned keycode, bool press)
{
    XTestFakeKeyEvent(display, keycode, press, CurrentTime);
    XSync(display, False);
}

void print(const char* name, std::vector<double> samples, std::size_t percentile = 99)
{
    if (samples.empty()) {
        std::printf("%-34s no trigger arrived\n", name);
        return;
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double tail = samples[std::min(samples.size() - 1, samples.size() * percentile / 100)];
    std::printf("%-34s median %7.3f ms   p%zu %7.3f ms   (%zu presses)\n", name, median, percentile, tail,
                samples.size());
}

// Posts the final key of a gesture and times its trigger, `presses` times.
template<typename Before, typename After>
std::vector<double> measure(Display* display, Arrivals& arrivals, int& expected, Before before, unsigned keycode,
                            bool press, After after)
{
    std::vector<double> samples;
    for (int i = 0; i < presses; ++i) {
        before();
        const Clock::time_point posted = Clock::now();
        XTestFakeKeyEvent(display, keycode, press, CurrentTime);
        XFlush(display);
        const std::optional<Clock::time_point> arrived = arrivals.waitFor(++expected);
        after();
        if (!arrived) {
            --expected;
            continue;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(*arrived - posted).count());
    }
    return samples;
}

// Holds `held`, then times the last key's press (or release) to the back-end's report.
std::vector<double> measureSway(SwayVirtualInput& input, Arrivals& arrivals, int& expected, const QStringList& held,
                                const QString& last, bool press)
{
    constexpr int swayPresses = 50;
    std::vector<double> samples;
    for (int i = 0; i < swayPresses; ++i) {
        for (const QString& key : held)
            input.press(key);
        if (!press)
            input.press(last);
        const Clock::time_point sent = Clock::now();
        input.post(last, press);
        const std::optional<Clock::time_point> arrived = arrivals.waitFor(++expected);
        if (press)
            input.release(last);
        for (auto key = held.crbegin(); key != held.crend(); ++key)
            input.release(*key);
        if (!arrived) {
            --expected;
            continue;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(*arrived - sent).count());
    }
    return samples;
}

// sway headless with a native window focused, our virtual keyboard, the sway back-end.
bool benchSway()
{
    HeadlessSway sway;
    QString error;
    SwayVirtualInput input;
    if (!sway.start({}, &error) || !sway.startWindow(&error) || !input.connect(sway.waylandDisplay(), &error)) {
        std::fprintf(stderr, "sway: %s\n", qPrintable(error));
        return false;
    }
    Arrivals arrivals;
    SwayShortcuts shortcuts;
    // Press edges and taps only: a toggle combination reports its press alone.
    shortcuts.start(defaultHotkeys(), [&arrivals](const QString&, DesktopShortcuts::Edge) { arrivals.note(); }, {});
    shortcuts.flush();
    int expected = 0;
    print("sway: Ctrl+Alt+V (on the V press)",
          measureSway(input, arrivals, expected, {QStringLiteral("Control_L"), QStringLiteral("Alt_L")},
                      QStringLiteral("v"), true),
          95);
    print("sway: Ctrl alone, tap", measureSway(input, arrivals, expected, {}, QStringLiteral("Control_L"), false), 95);
    shortcuts.stop();
    return true;
}

// The GNOME row: its own session, started after the X11 rows (it sets the process's environment).
void benchGnome()
{
    constexpr int gnomePresses = 50;
    HeadlessGnomeShell shell;
    if (!shell.start()) {
        std::printf("%-34s GNOME did not start: %s\n", "GNOME Ctrl+Alt+V", qPrintable(shell.failure()));
        return;
    }
    QString error;
    const QString recorder = shell.writeRecorder(&error);
    GnomeShortcuts shortcuts({recorder, [](HotkeyAction action) {
                                  return action == HotkeyAction::pasteLastResult ? QStringLiteral("paste-last-result")
                                                                                 : QString();
                              }});
    shortcuts.start({{HotkeyAction::pasteLastResult, 9, ModifierFlag::control | ModifierFlag::option, false,
                      ShortcutActivation::toggle, QStringLiteral("Ctrl+Alt+V")}},
                    {}, {});
    shortcuts.flush();
    if (recorder.isEmpty() || !shell.openWindow(&error)) {
        std::printf("%-34s %s\n", "GNOME Ctrl+Alt+V", qPrintable(error));
        return;
    }
    using S = HeadlessGnomeShell;
    // The time from the V press to a new line at the recorder, or nothing after ten seconds.
    const auto pressOnce = [&]() -> std::optional<double> {
        const qsizetype before = shell.recordedLines().size();
        shell.keysym(S::controlL, true, &error);
        shell.keysym(S::altL, true, &error);
        const Clock::time_point sent = Clock::now();
        shell.keysym('v', true, &error);
        std::optional<double> arrival;
        while (Clock::now() - sent < std::chrono::seconds(10)) {
            if (shell.recordedLines().size() > before) {
                arrival = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        shell.keysym('v', false, &error);
        shell.keysym(S::altL, false, &error);
        shell.keysym(S::controlL, false, &error);
        return arrival;
    };
    // GNOME binds the entry a moment after the settings changed.
    for (int attempt = 0; attempt < 20 && !pressOnce(); ++attempt) {
    }
    std::vector<double> samples;
    for (int i = 0; i < gnomePresses; ++i) {
        if (const std::optional<double> sample = pressOnce())
            samples.push_back(*sample);
    }
    shortcuts.stop();
    shortcuts.flush();
    if (samples.empty()) {
        std::printf("%-34s no command arrived\n", "GNOME Ctrl+Alt+V");
        return;
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p95 = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("%-34s median %7.3f ms   p95 %7.3f ms   (%zu presses)\n", "GNOME Ctrl+Alt+V (command run)", median,
                p95, samples.size());
}

// When each report of the KDE back-end came, by definition id and edge.
class KdeReports {
public:
    void note(const QString& id, DesktopShortcuts::Edge edge)
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_last[{id, int(edge)}] = now;
        ++m_count[{id, int(edge)}];
        m_changed.notify_all();
    }
    // The arrival time of report number `count` of that kind, or nothing after `timeout`.
    std::optional<Clock::time_point> waitFor(const QString& id, DesktopShortcuts::Edge edge, int count,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        std::unique_lock lock(m_mutex);
        const std::pair<QString, int> key{id, int(edge)};
        if (!m_changed.wait_for(lock, timeout, [&] { return m_count[key] >= count; }))
            return std::nullopt;
        return m_last[key];
    }
    int count(const QString& id, DesktopShortcuts::Edge edge)
    {
        std::lock_guard lock(m_mutex);
        return m_count[{id, int(edge)}];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::pair<QString, int>, Clock::time_point> m_last;
    std::map<std::pair<QString, int>, int> m_count;
};

// Runs after the X11 rows: the session replaces this process's bus and display environment.
void kdeRows()
{
    constexpr int kdePresses = 50;
    KWinSession session;
    if (!session.start()) {
        std::printf("KDE Plasma: %s\n", qPrintable(session.failure()));
        return;
    }
    const QString service = QStringLiteral("app.sovri.bench.KdeShortcuts");
    QDBusConnection::sessionBus().registerService(service);
    // QtDBus delivers calls on the default connection once the main event loop has run.
    QCoreApplication::processEvents();
    QString error;
    KWinFakeInput input;
    if (!session.startTargetWindow(&error) || !input.connect(session.socketName(), &error)) {
        std::printf("KDE Plasma: %s\n", qPrintable(error));
        return;
    }
    QTemporaryDir state;
    KdeShortcuts::Options options;
    options.serviceName = service;
    options.sessionToken = QStringLiteral("sovri_bench");
    options.stateFolder = state.path();
    options.kwinrcPath = session.kwinrcPath();
    options.mayWriteKwinrc = [] { return true; };
    KdeShortcuts shortcuts(options);
    const HotkeyDefinition combination{HotkeyAction::pasteLastResult, 9, ModifierFlag::control | ModifierFlag::option,
                                       false, ShortcutActivation::toggle, QStringLiteral("Ctrl+Alt+V")};
    const HotkeyDefinition tap{HotkeyAction::dictate, std::nullopt, ModifierFlag::control, false,
                               ShortcutActivation::toggle, QStringLiteral("Ctrl")};
    KdeReports reports;
    shortcuts.start({combination, tap}, [&reports](const QString& id, DesktopShortcuts::Edge edge) { reports.note(id, edge); },
                    [](const QString& notice) { std::fprintf(stderr, "notice: %s\n", qPrintable(notice)); });
    shortcuts.flush();
    using Edge = DesktopShortcuts::Edge;

    // KWin reads kwinrc a moment after its reconfigure.
    for (int attempt = 0; attempt < 100 && reports.count(tap.id(), Edge::tapped) == 0; ++attempt) {
        input.tap(KEY_LEFTCTRL);
        input.sync();
        reports.waitFor(tap.id(), Edge::tapped, 1, std::chrono::milliseconds(200));
    }

    std::vector<double> combinationSamples;
    for (int i = 0; i < kdePresses; ++i) {
        const int pressed = reports.count(combination.id(), Edge::pressed);
        const int released = reports.count(combination.id(), Edge::released);
        input.key(KEY_LEFTCTRL, true);
        input.key(KEY_LEFTALT, true);
        input.sync();
        const Clock::time_point posted = Clock::now();
        input.key(KEY_V, true);
        const std::optional<Clock::time_point> arrived = reports.waitFor(combination.id(), Edge::pressed, pressed + 1);
        input.key(KEY_V, false);
        input.key(KEY_LEFTALT, false);
        input.key(KEY_LEFTCTRL, false);
        input.sync();
        reports.waitFor(combination.id(), Edge::released, released + 1);
        if (arrived)
            combinationSamples.push_back(std::chrono::duration<double, std::milli>(*arrived - posted).count());
    }
    print("KDE Ctrl+Alt+V (portal, on V)", combinationSamples, 95);

    std::vector<double> tapSamples;
    for (int i = 0; i < kdePresses; ++i) {
        const int taps = reports.count(tap.id(), Edge::tapped);
        input.key(KEY_LEFTCTRL, true);
        input.sync();
        const Clock::time_point posted = Clock::now();
        input.key(KEY_LEFTCTRL, false);
        if (const std::optional<Clock::time_point> arrived = reports.waitFor(tap.id(), Edge::tapped, taps + 1))
            tapSamples.push_back(std::chrono::duration<double, std::milli>(*arrived - posted).count());
    }
    print("KDE Ctrl alone (kwinrc, release)", tapSamples, 95);
    shortcuts.stop();
}

}  // namespace

int main(int argc, char* argv[])
{
    HeadlessDesktop desktop(HeadlessDesktop::Options{.x11 = true});
    if (!desktop.start()) {
        std::fprintf(stderr, "headless desktop: %s\n", qPrintable(desktop.failure()));
        return 1;
    }
    QCoreApplication application(argc, argv);

    GlobalHotkeyMonitor monitor;
    Arrivals arrivals;
    monitor.start([&arrivals](const HotkeyTrigger& trigger) {
        const Clock::time_point now = Clock::now();
        if (trigger.phase() == HotkeyGesturePhase::began && trigger.action() != HotkeyAction::cancel)
            arrivals.note(now);
    });
    Display* display = XOpenDisplay(nullptr);
    int expected = 0;

    print("Ctrl+Alt+V (on the V press)", measure(
              display, arrivals, expected,
              [&] {
                  key(display, controlL, true);
                  key(display, altL, true);
              },
              letterV, true,
              [&] {
                  key(display, letterV, false);
                  key(display, altL, false);
                  key(display, controlL, false);
              }));
    const auto controlAlone = [&] {
        return measure(display, arrivals, expected, [&] { key(display, controlL, true); }, controlL, false, [] {});
    };
    print("Ctrl alone, toggle, no window", controlAlone());

    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
    XMapWindow(display, window);
    XSync(display, False);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    print("Ctrl alone, toggle, focused window", controlAlone());

    XCloseDisplay(display);
    monitor.stop();
    const bool sway = benchSway();
    benchGnome();
    kdeRows();
    return sway ? 0 : 1;
}
