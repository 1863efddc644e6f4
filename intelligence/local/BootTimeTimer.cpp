/*
 * Runs a callback once after a delay that also counts time spent suspended, using a timerfd on the
 * boot-time clock. start() stores the callback and arms the descriptor; when that becomes
 * readable, the notifier calls expire() from the event loop, which reads the count and runs the
 * callback. Another start() replaces both callback and deadline.
 */
#include "intelligence/local/BootTimeTimer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace sovri {

namespace {

itimerspec oneShot(std::chrono::milliseconds delay)
{
    // A zero value would disarm the timer instead of firing at once.
    const auto due = std::max(delay, std::chrono::milliseconds(1));
    itimerspec spec{};
    // 1500 ms becomes 1 s and 500,000,000 ns, since tv_nsec must stay below one second.
    spec.it_value.tv_sec = static_cast<time_t>(due.count() / 1000);
    spec.it_value.tv_nsec = static_cast<long>((due.count() % 1000) * 1'000'000);
    return spec;
}

} // namespace

BootTimeTimer::BootTimeTimer()
{
    m_descriptor = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { expire(); });
}

BootTimeTimer::~BootTimeTimer()
{
    // The notifier goes first, so that it never watches a closed descriptor.
    m_notifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void BootTimeTimer::start(std::chrono::milliseconds delay, std::function<void()> fired)
{
    m_fired = std::move(fired);
    if (m_descriptor < 0)
        return; // no timerfd: the model simply stays loaded
    const itimerspec spec = oneShot(delay);
    ::timerfd_settime(m_descriptor, 0, &spec, nullptr);
}

void BootTimeTimer::stop()
{
    m_fired = nullptr;
    if (m_descriptor < 0)
        return;
    const itimerspec disarmed{};
    ::timerfd_settime(m_descriptor, 0, &disarmed, nullptr);
}

void BootTimeTimer::expire()
{
    std::uint64_t expirations = 0;
    if (::read(m_descriptor, &expirations, sizeof expirations) != sizeof expirations)
        return; // disarmed or re-armed since the notifier woke up
    // Emptied before the call, so that the callback can call start() without losing the new one.
    if (auto fired = std::exchange(m_fired, nullptr))
        fired();
}

} // namespace sovri
