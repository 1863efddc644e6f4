#include "SessionWatchdog.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sovri {

namespace {

enum : std::int32_t { watchOperation = 1, forgetOperation = 2 };

struct Record {
    std::int32_t operation;
    std::int32_t group;
};

constexpr int maximumGroups = 64;
constexpr int channelFd = 3;

void pause(long milliseconds)
{
    timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

bool groupExists(pid_t group)
{
    return kill(-group, 0) == 0 || errno == EPERM;
}

// In the forked child: only async-signal-safe calls (the program may have had threads).
[[noreturn]] void runWatchdog(int readEnd)
{
    // Apart from the program's group, so that a signal to that group leaves it running.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    // Nothing of the program's kept open (its sockets, the channel's write end): only the channel.
    dup2(readEnd, channelFd);
    if (syscall(SYS_close_range, channelFd + 1, ~0U, 0) != 0) {
        for (int fd = channelFd + 1; fd < 65536; ++fd)
            close(fd);
    }
    pid_t groups[maximumGroups];
    int count = 0;
    Record record{};
    for (;;) {
        const ssize_t got = read(channelFd, &record, sizeof record);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != ssize_t(sizeof record))
            break;  // the program is gone (or closed the channel)
        if (record.operation == watchOperation && count < maximumGroups && record.group > 1) {
            groups[count++] = record.group;
        } else if (record.operation == forgetOperation) {
            for (int i = 0; i < count; ++i) {
                if (groups[i] == record.group) {
                    groups[i] = groups[--count];
                    break;
                }
            }
        }
    }
    for (int i = 0; i < count; ++i)
        kill(-groups[i], SIGTERM);
    // The grace of stop(): a server killed at once leaves its socket behind.
    for (int round = 0; round < 150; ++round) {
        bool any = false;
        for (int i = 0; i < count; ++i)
            any = any || groupExists(groups[i]);
        if (!any)
            _exit(0);
        pause(100);
    }
    for (int i = 0; i < count; ++i)
        kill(-groups[i], SIGKILL);
    _exit(0);
}

}  // namespace

SessionWatchdog::SessionWatchdog()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[1]);
        runWatchdog(ends[0]);
    }
    close(ends[0]);
    if (pid < 0) {
        close(ends[1]);
        return;
    }
    m_pid = pid;
    m_channel = ends[1];
}

SessionWatchdog::~SessionWatchdog()
{
    if (m_channel >= 0)
        close(m_channel);
    if (m_pid > 0) {
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void SessionWatchdog::send(int operation, pid_t group)
{
    if (m_channel < 0 || group <= 1)
        return;
    const Record record{operation, std::int32_t(group)};
    // Smaller than PIPE_BUF: written whole or not at all.
    while (write(m_channel, &record, sizeof record) < 0 && errno == EINTR) {
    }
}

void SessionWatchdog::watch(pid_t group)
{
    send(watchOperation, group);
}

void SessionWatchdog::forget(pid_t group)
{
    send(forgetOperation, group);
}

}  // namespace sovri
