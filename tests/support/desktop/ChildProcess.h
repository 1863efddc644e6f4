#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <sys/types.h>

namespace sovri {

// A helper program a test owns: started in a process group of its own, killed by the kernel when
// the thread that started it ends (PR_SET_PDEATHSIG follows the thread, not the process), waited
// for with a deadline, and stopped through its saved pid and group, never by name. Its standard
// output and error go to a log file.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (looked up on PATH) with `arguments`; `environment` entries ("NAME=value")
    // are added to, or replace, the test's own. `passedFd`, when given, stays open in the program
    // under its number (every other descriptor of the test is closed on exec). False with `error`
    // set when it cannot start.
    bool start(const QString& program, const QStringList& arguments, const QStringList& environment,
               const QString& logFile, QString* error, int passedFd = -1);

    // Polls `ready` every 20 ms until it answers true; false with `error` set when the deadline
    // passes or the program exits first (the log says why; see logTail()).
    bool waitUntilReady(const std::function<bool()>& ready, std::chrono::milliseconds deadline, QString* error);

    bool isRunning();
    pid_t pid() const { return m_pid; }
    // The tail of the log, for failure messages.
    QString logTail(qsizetype maximumCharacters = 2000) const;
    QString logFile() const { return m_logFile; }

    // SIGTERM to the group, then SIGKILL after `grace`, and SIGKILL to what is left in the group,
    // also when the program had exited by itself; reaps the process. Safe to call twice.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    // Runs a short command to its end; its exit status, or -1 when it could not run or was killed
    // at the deadline. Standard output and error are collected into `output` when given.
    static int run(const QString& program, const QStringList& arguments, std::chrono::milliseconds deadline,
                   QString* output = nullptr, const QStringList& environment = {});

private:
    pid_t m_pid = -1;
    int m_exitStatus = -1;
    QString m_logFile;
};

}  // namespace sovri
