/*
 * Turns an Exec= value or a process id into the path of one program. Both routes share one
 * argument scan and then resolve the argument it picks to a file. They differ in where the
 * arguments come from and in how they fail: an Exec= value that leads nowhere gives nothing, while
 * a process whose executable link could be read falls back to that executable.
 */
#include "linux/desktop/LaunchedProgram.h"

#include "linux/desktop/DesktopEntry.h"
#include "linux/desktop/XdgApplicationEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace sovri {

namespace {

QString fileName(const QString& program)
{
    // Without a slash lastIndexOf gives -1, so the whole string is taken from position 0.
    return program.mid(program.lastIndexOf(QLatin1Char('/')) + 1);
}

// A program named after an interpreter: not itself executable as a rule (a script, a jar), so
// only its being a file counts. `folder` resolves a relative path (a process's working folder).
std::optional<QString> resolveArgument(const QString& argument, const QString& folder)
{
    QString path = argument;
    if (!QDir::isAbsolutePath(argument)) {
        // The folder goes first, since an interpreter given "foo.py" opens it from its working
        // folder. Only a bare name may then fall back to resolveExecutable; a relative path with a
        // slash and no matching file is given up.
        if (!folder.isEmpty() && QFileInfo(folder + QLatin1Char('/') + argument).isFile())
            path = folder + QLatin1Char('/') + argument;
        else if (!argument.contains(QLatin1Char('/')))
            return resolveExecutable(argument);
        else
            return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return info.canonicalFilePath();
}

QString readLink(const QString& path)
{
    const QByteArray link = QFile::encodeName(path);
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = readlink(link.constData(), target.data(), size_t(target.size()));
    // readlink cuts a long target without an error, so a result that fills the buffer counts as a
    // failure.
    if (length <= 0 || length >= target.size())
        return {};
    target.truncate(length);
    return QFile::decodeName(target);
}

}  // namespace

bool LaunchedProgram::isInterpreter(const QString& program)
{
    // Anchored at both ends: "python3.11" matches as python plus "3.11", "python3-config" does
    // not.
    static const QRegularExpression interpreters(QStringLiteral(
        "^(?:env|sh|bash|dash|zsh|ksh|mksh|fish|csh|tcsh|python|pypy|perl|ruby|lua|luajit|php|node|nodejs|java|tclsh|"
        "wish|gjs|mono)[0-9.]*$"));
    return interpreters.match(fileName(program)).hasMatch();
}

qsizetype LaunchedProgram::programArgument(const QStringList& arguments)
{
    qsizetype lastInterpreter = -1;
    bool afterEnv = false;
    // For "env LANG=C python3 -u /usr/bin/foo" the scan passes env, its assignment, python3 and
    // the option, and returns 4.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (lastInterpreter >= 0 && argument.startsWith(QLatin1Char('-')))
            continue;
        if (afterEnv && argument.contains(QLatin1Char('=')))
            continue;
        if (!isInterpreter(argument))
            return i;
        lastInterpreter = i;
        // The next interpreter clears this again, so an argument with "=" after python3 can be the
        // program.
        afterEnv = fileName(argument) == QLatin1String("env");
    }
    return lastInterpreter;
}

std::optional<QString> LaunchedProgram::ofExec(const QString& exec)
{
    const auto arguments = DesktopEntry::splitExec(exec);
    if (!arguments)
        return std::nullopt;
    const qsizetype index = programArgument(*arguments);
    if (index < 0)
        return std::nullopt;
    if (index == 0)
        return resolveExecutable(arguments->first());
    return resolveArgument(arguments->at(index), QString());
}

std::optional<QString> LaunchedProgram::ofProcess(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/") + QString::number(pid);
    const QString executable = readLink(folder + QStringLiteral("/exe"));
    if (executable.isEmpty())
        return std::nullopt;
    if (!isInterpreter(executable))
        return executable;
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return executable;
    QStringList arguments;
    for (const QByteArray& argument : cmdline.readAll().split('\0'))
        arguments.append(QFile::decodeName(argument));
    // The kernel ends each argument with a zero byte, which leaves one empty piece after the
    // split. Empty arguments further in stay, so the positions hold.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    // The first argument names the interpreter as it was started; a renamed one says nothing.
    if (arguments.isEmpty() || !isInterpreter(arguments.first()))
        return executable;
    const qsizetype index = programArgument(arguments);
    // Index 0 means that nothing but the interpreter itself was found.
    if (index <= 0)
        return executable;
    return resolveArgument(arguments.at(index), readLink(folder + QStringLiteral("/cwd"))).value_or(executable);
}

}  // namespace sovri
