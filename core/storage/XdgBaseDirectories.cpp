/*
 * Picks each base folder from the environment snapshot it is given, not from the process's live
 * variables, and puts a default in place of a value that is missing or relative.
 */
#include "core/storage/XdgBaseDirectories.h"

#include <QDir>

namespace sovri {

namespace {

// An unset variable arrives as an empty string and so takes the fallback like a relative path
// does.
QString absoluteOr(const QString& value, const QString& fallback)
{
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? value : fallback;
}

}  // namespace

QString XdgBaseDirectories::home(const QProcessEnvironment& environment)
{
    return absoluteOr(environment.value(QStringLiteral("HOME")), QDir::homePath());
}

QString XdgBaseDirectories::dataHome(const QProcessEnvironment& environment)
{
    // The default builds on home(), so a snapshot with HOME=/h and no XDG_DATA_HOME gives
    // /h/.local/share.
    return absoluteOr(environment.value(QStringLiteral("XDG_DATA_HOME")),
                      home(environment) + QStringLiteral("/.local/share"));
}

QString XdgBaseDirectories::configHome(const QProcessEnvironment& environment)
{
    return absoluteOr(environment.value(QStringLiteral("XDG_CONFIG_HOME")),
                      home(environment) + QStringLiteral("/.config"));
}

QStringList XdgBaseDirectories::dataDirectories(const QProcessEnvironment& environment)
{
    QStringList directories;
    // Order is kept and unusable entries drop out one by one: "/a::b:/c" gives /a and /c, since
    // the empty part is skipped and "b" is relative.
    const QStringList listed = environment.value(QStringLiteral("XDG_DATA_DIRS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& directory : listed) {
        if (QDir::isAbsolutePath(directory))
            directories.append(directory);
    }
    // Nothing usable listed (unset, or only relative entries) means the defaults.
    if (directories.isEmpty())
        directories = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return directories;
}

}  // namespace sovri
