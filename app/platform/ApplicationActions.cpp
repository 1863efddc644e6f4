/*
 * Translates between action names and enum values by scanning the one shared table, and finds the
 * action that a launch's arguments ask for. Names must match exactly, case included.
 */
#include "app/platform/ApplicationActions.h"

namespace sovri {

std::optional<ApplicationAction> applicationAction(QStringView name)
{
    for (const ApplicationActionName& entry : applicationActionNames)
        if (name == QLatin1String(entry.name))
            return entry.action;
    return std::nullopt;
}

QString applicationActionName(ApplicationAction action)
{
    for (const ApplicationActionName& entry : applicationActionNames)
        if (entry.action == action)
            return QString::fromLatin1(entry.name);
    return {};
}

QString applicationActionList()
{
    QStringList names;
    for (const ApplicationActionName& entry : applicationActionNames)
        names.append(QString::fromLatin1(entry.name));
    return names.join(QStringLiteral(", "));
}

LaunchActionRequest launchActionRequest(const QStringList& arguments)
{
    // The first occurrence counts; "--action=name" reads the same as "--action name".
    const QString prefix = LaunchActionRequest::flag + u'=';
    // Starts at 1 because the program's own path comes first.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name;
        if (arguments.at(i) == LaunchActionRequest::flag) {
            if (i + 1 >= arguments.size())
                return {std::nullopt, QStringLiteral("%1 needs an action name (%2)").arg(LaunchActionRequest::flag, applicationActionList())};
            // The next argument is taken as the name whatever it looks like, so "--action
            // --action" reports an unknown action.
            name = arguments.at(i + 1);
        } else if (arguments.at(i).startsWith(prefix)) {
            // "--action=" yields an empty name, which matches no entry and is reported as unknown
            // too.
            name = arguments.at(i).mid(prefix.size());
        } else {
            continue;
        }
        if (const std::optional<ApplicationAction> action = applicationAction(name))
            return {action, {}};
        return {std::nullopt, QStringLiteral("unknown action \"%1\" (known: %2)").arg(name, applicationActionList())};
    }
    // Neither action nor error: isMalformed() is false, which tells a plain launch from a bad one.
    return {};
}

}  // namespace sovri
