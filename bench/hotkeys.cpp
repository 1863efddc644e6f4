// Latency of global shortcuts: from an XTest key event to the trigger reaching the handler, on a
// private Xvfb. Prints the median and the 99th percentile of 200 presses for a key combination
// (Ctrl+Alt+V, which fires on the key's press) and for the modifier-only gesture Ctrl alone,
// toggle (which fires when Ctrl goes up), the latter with no window and with a focused window that
// listens to keys. The server hands recorded keys out when it next writes to any client: with
// nobody listening that waits for the monitor's periodic round trip (10 ms).

#include "linux/hotkeys/GlobalHotkeyMonitor.h"

#include "HeadlessDesktop.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace sovri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int presses = 200;
constexpr unsigned controlL = 37, altL = 64, letterV = 55;

class Arrivals {
public:
    void note(const HotkeyTrigger& trigger)
    {
        const Clock::time_point now = Clock::now();
        if (trigger.phase() != HotkeyGesturePhase::began || trigger.action() == HotkeyAction::cancel)
            return;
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

void print(const char* name, std::vector<double> samples)
{
    if (samples.empty()) {
        std::printf("%-34s no trigger arrived\n", name);
        return;
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    std::printf("%-34s median %7.3f ms   p99 %7.3f ms   (%zu presses)\n", name, median, p99, samples.size());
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
    monitor.start([&arrivals](const HotkeyTrigger& trigger) { arrivals.note(trigger); });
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
    return 0;
}
