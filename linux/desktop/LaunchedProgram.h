#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sovri {

// The program an application is, the same way for a desktop entry's Exec= and for a running
// process: the first argument past interpreters (python3, java, sh, env and the like), their
// options and env's assignments. "python3 /usr/bin/foo" is the program foo, not python3; a script
// with a #! line runs as its interpreter with the script as its first argument, and is found the
// same way.
class LaunchedProgram {
public:
    // Whether a program, by its file name, runs the program named by its arguments (a version
    // suffix as in python3.11 is allowed).
    static bool isInterpreter(const QString& program);
    // The index of the argument that names the program: the first one that is not an interpreter,
    // an option of one or an assignment of env; the last interpreter when nothing follows. -1 for
    // no arguments.
    static qsizetype programArgument(const QStringList& arguments);

    // The program an unescaped Exec= value starts, resolved as the launcher would (PATH for a bare
    // name) with links resolved; absent when it names none that exists.
    static std::optional<QString> ofExec(const QString& exec);
    // The program a process runs: its executable, or for an interpreter the program its command
    // line names. Absent when the process is not ours to read.
    static std::optional<QString> ofProcess(qint64 pid);
};

}  // namespace sovri
