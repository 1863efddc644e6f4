/*
 * Launches programs with fork and exec and keeps hold of each until it is reaped. Launch prepares
 * the strings, spawn() forks, and execChild() sets up the child and replaces it with the program.
 * For a long-lived program, start() stores the pid, isRunning() and waitUntilReady() look at it
 * without reaping, and stop(), which the destructor also calls, ends the group, reaps and resets
 * the pid to -1. The static run() shares the same helpers but keeps its pid and output pipe local,
 * so it touches no object's state.
 */
#include "ChildProcess.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sovri {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs, built before fork: after it only async-signal-safe calls are made.
struct Launch {
    // Owns the characters that argv and envp point into, so it must not change once those are
    // filled.
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string program;

    Launch(const QString& program, const QStringList& arguments, const QStringList& environment)
        : program(program.toStdString())
    {
        QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment) {
            // Splits at the first equals sign only: "A=b=c" sets A to "b=c".
            const qsizetype equals = entry.indexOf(u'=');
            merged.insert(entry.left(equals), entry.mid(equals + 1));
        }
        const QStringList environmentList = merged.toStringList();
        strings.reserve(1 + arguments.size() + environmentList.size());
        strings.push_back(this->program);
        for (const QString& argument : arguments)
            strings.push_back(argument.toStdString());
        const std::size_t environmentStart = strings.size();
        for (const QString& entry : environmentList)
            strings.push_back(entry.toStdString());
        // Pointers are taken only after the last push_back, since a reallocation would move short
        // strings and leave them dangling. With two arguments environmentStart is 3: argv gets
        // three pointers and the null that exec requires.
        for (std::size_t i = 0; i < environmentStart; ++i)
            argv.push_back(strings[i].data());
        argv.push_back(nullptr);
        for (std::size_t i = environmentStart; i < strings.size(); ++i)
            envp.push_back(strings[i].data());
        envp.push_back(nullptr);
    }
};

// In the child: its own group, death with the parent, the given output, then exec.
[[noreturn]] void execChild(Launch& launch, pid_t parent, int outputFd, int passedFd)
{
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl() took effect, no death signal would ever come, so the child
    // leaves by itself.
    if (getppid() != parent)
        _exit(127);
    // The signal mask survives fork and exec; a SIGTERM blocked in the calling thread would
    // otherwise stay blocked in the program and make stop() wait out its grace.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int input = open("/dev/null", O_RDONLY);
    if (input >= 0)
        dup2(input, STDIN_FILENO);
    if (outputFd >= 0) {
        // The copies made by dup2 do not carry close-on-exec, so the output stays open in the
        // program while the original descriptor closes.
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
    }
    // Clears close-on-exec in the child's own descriptor table only; the parent's descriptor keeps
    // its flag.
    if (passedFd >= 0)
        fcntl(passedFd, F_SETFD, 0);
    // Returns only on failure. The lookup uses the PATH of the calling process, not one given in
    // envp.
    execvpe(launch.program.c_str(), launch.argv.data(), launch.envp.data());
    // Said in the log, where the failure report looks.
    const char cannotRun[] = "cannot run ";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, cannotRun, sizeof cannotRun - 1);
    written = write(STDERR_FILENO, launch.program.data(), launch.program.size());
    written = write(STDERR_FILENO, "\n", 1);
    _exit(127);
}

pid_t spawn(Launch& launch, int outputFd, int passedFd = -1)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        execChild(launch, parent, outputFd, passedFd);
    if (pid > 0)
        setpgid(pid, pid);  // also from here, so that the group exists before we signal it
    return pid;
}

// Reaps the child when it has exited; its status, or -1 while it runs.
bool reaped(pid_t pid, int* status, int flags)
{
    int raw = 0;
    pid_t result;
    do {
        result = waitpid(pid, &raw, flags);
    } while (result < 0 && errno == EINTR);
    if (result != pid)
        return false;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

// Whether the child has exited, without reaping it: until it is reaped its pid, and with it the
// number of its group, cannot go to another process, so signalling the group stays safe.
bool exited(pid_t pid, int* status, int flags)
{
    // Zeroed because waitid() also returns 0 when WNOHANG finds the child still running; si_pid is
    // then 0 and the check below answers false.
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | flags);
    } while (result < 0 && errno == EINTR);
    if (result != 0 || info.si_pid != pid)
        return false;
    *status = info.si_code == CLD_EXITED ? info.si_status : -1;
    return true;
}

void killGroup(pid_t pid, int signal)
{
    if (kill(-pid, signal) != 0)
        kill(pid, signal);
}

}  // namespace

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments, const QStringList& environment,
                         const QString& logFile, QString* error, int passedFd)
{
    // Ends any earlier child first, as its pid is about to be overwritten.
    stop();
    m_logFile = logFile;
    // Truncates, so restarting with the same log file discards the previous run's output; read
    // logTail() before that.
    const int logFd = open(QFile::encodeName(logFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(logFile, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    Launch launch(program, arguments, environment);
    m_pid = spawn(launch, logFd, passedFd);
    close(logFd);
    if (m_pid < 0) {
        *error = QStringLiteral("cannot fork for %1").arg(program);
        return false;
    }
    return true;
}

bool ChildProcess::isRunning()
{
    // An exited program stays unreaped until stop(), which also ends what it left in its group.
    return m_pid > 0 && !exited(m_pid, &m_exitStatus, WNOHANG);
}

bool ChildProcess::waitUntilReady(const std::function<bool()>& ready, std::chrono::milliseconds deadline,
                                  QString* error)
{
    const auto end = Clock::now() + deadline;
    for (;;) {
        // Checked before ready(), so an exited program fails the wait whatever ready() would
        // answer. The deadline comes last, so a running program is asked at least once, even with
        // a deadline of zero.
        if (!isRunning()) {
            *error = QStringLiteral("exited with status %1").arg(m_exitStatus);
            return false;
        }
        if (ready())
            return true;
        if (Clock::now() >= end) {
            *error = QStringLiteral("not ready after %1 ms").arg(deadline.count());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QString ChildProcess::logTail(qsizetype maximumCharacters) const
{
    QFile file(m_logFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Decoded before cutting, so the limit cannot split a multi-byte character.
    return QString::fromUtf8(file.readAll()).right(maximumCharacters).trimmed();
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (m_pid <= 0)
        return;
    killGroup(m_pid, SIGTERM);
    const auto end = Clock::now() + grace;
    while (!exited(m_pid, &m_exitStatus, WNOHANG)) {
        if (Clock::now() >= end) {
            killGroup(m_pid, SIGKILL);
            // Without WNOHANG this blocks until the kill has taken effect and the final status is
            // known.
            exited(m_pid, &m_exitStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever the program left in its group goes with it, before its pid is given back.
    kill(-m_pid, SIGKILL);
    reaped(m_pid, &m_exitStatus, 0);
    m_pid = -1;
}

int ChildProcess::run(const QString& program, const QStringList& arguments, std::chrono::milliseconds deadline,
                      QString* output, const QStringList& environment)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    Launch launch(program, arguments, environment);
    const pid_t pid = spawn(launch, pipeFds[1]);
    // The parent's write end must go, or read() would never report end of file.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    QByteArray collected;
    const auto end = Clock::now() + deadline;
    bool timedOut = false;
    for (;;) {
        // Rounds down to whole milliseconds: 0.4 ms left becomes 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char chunk[4096];
        // End of file arrives once no process holds the write end, so a background process that
        // inherited the output keeps the loop going until the deadline.
        const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        if (got > 0)
            collected.append(chunk, got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = -1;
    if (timedOut)
        killGroup(pid, SIGKILL);
    reaped(pid, &status, 0);
    // Filled after a timeout too, with whatever had arrived by then.
    if (output)
        *output = QString::fromUtf8(collected);
    return timedOut ? -1 : status;
}

}  // namespace sovri
