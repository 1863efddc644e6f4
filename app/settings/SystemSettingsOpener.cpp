/*
 * Turns a privacy anchor and the desktop's name into a settings program with fixed arguments, then
 * finds that program and starts it. Choosing is kept apart from starting: command() depends on
 * nothing but its two arguments, and the static open() takes its environment as a parameter. The
 * member open() passes in the environment of the running process.
 */
#include "app/settings/SystemSettingsOpener.h"

#include <QProcess>
#include <QStandardPaths>

namespace sovri {

namespace {

bool names(const QString& desktop, QLatin1String name)
{
    // A colon-separated list, as "ubuntu:GNOME".
    for (const QString& part : desktop.split(u':', Qt::SkipEmptyParts)) {
        // Whole entries are compared, ignoring case: "ubuntu:GNOME" matches GNOME through its
        // second entry, but an entry "GNOME-Classic" alone does not.
        if (part.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::optional<SystemSettingsOpener::Command> SystemSettingsOpener::command(const QString& anchor, const QString& desktop)
{
    const bool microphone = anchor == u"Privacy_Microphone";
    const bool accessibility = anchor == u"Privacy_Accessibility";
    if (!microphone && !accessibility)
        return std::nullopt;
    if (names(desktop, QLatin1String("GNOME")) || names(desktop, QLatin1String("Unity")))
        return Command{QStringLiteral("gnome-control-center"),
                       {microphone ? QStringLiteral("sound") : QStringLiteral("universal-access")}};
    if (names(desktop, QLatin1String("KDE")))
        return Command{QStringLiteral("systemsettings"),
                       {microphone ? QStringLiteral("kcm_pulseaudio") : QStringLiteral("kcm_access")}};
    // Other desktops have a fallback for the microphone alone; accessibility ends in nullopt,
    // which open() reports as false.
    if (microphone)
        return Command{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}};
    return std::nullopt;
}

bool SystemSettingsOpener::open(const QString& anchor, const QProcessEnvironment& environment)
{
    const std::optional<Command> found = command(anchor, environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")));
    if (!found)
        return false;
    // An empty list makes findExecutable search the process's own PATH instead.
    const QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    const QString program = QStandardPaths::findExecutable(found->program, path);
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, found->arguments);
}

bool SystemSettingsOpener::open(const QString& anchor) const
{
    return open(anchor, QProcessEnvironment::systemEnvironment());
}

}  // namespace sovri
