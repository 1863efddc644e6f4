#pragma once

#include <sys/types.h>

namespace sovri {

// A process of its own that outlives the test program: told the process groups of the session's
// parts as they start and stop, it ends those still listed once the program is gone, however it
// ended. An abort runs no destructor, and the parent-death signal reaches only the program's own
// children, not what they started in turn (the AT-SPI launcher's bus daemon). It ends them as
// stop() does: SIGTERM to the group, SIGKILL to what is left after a grace.
class SessionWatchdog {
public:
    SessionWatchdog();
    // Closes the channel: with nothing listed, the watchdog just exits; reaped here.
    ~SessionWatchdog();
    SessionWatchdog(const SessionWatchdog&) = delete;
    SessionWatchdog& operator=(const SessionWatchdog&) = delete;

    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The group `group` (a part's pid: each runs in a group of its own) is ended if the program goes.
    void watch(pid_t group);
    // Stopped by the program itself: its number may go to another process.
    void forget(pid_t group);

private:
    void send(int operation, pid_t group);

    int m_channel = -1;
    pid_t m_pid = -1;
};

}  // namespace sovri
