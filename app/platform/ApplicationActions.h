#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace sovri {

// The tray menu's commands as another process names them: the action argument of a launch
// ("--action toggle-dictation") and org.freedesktop.Application.ActivateAction. None takes a
// parameter.
enum class ApplicationAction {
    open,
    toggleDictation,
    toggleTranslation,
    pasteLastResult,
    checkForUpdates,
    settings,
    quit,
};

struct ApplicationActionName {
    ApplicationAction action;
    const char* name;
};

// The one table of the names. Desktop shortcuts store them in their commands: never rename one.
inline constexpr std::array<ApplicationActionName, 7> applicationActionNames{{
    {ApplicationAction::open, "open"},
    {ApplicationAction::toggleDictation, "toggle-dictation"},
    {ApplicationAction::toggleTranslation, "toggle-translation"},
    {ApplicationAction::pasteLastResult, "paste-last-result"},
    {ApplicationAction::checkForUpdates, "check-for-updates"},
    {ApplicationAction::settings, "settings"},
    {ApplicationAction::quit, "quit"},
}};

std::optional<ApplicationAction> applicationAction(QStringView name);
QString applicationActionName(ApplicationAction action);
// The names, comma separated, for a message to the user.
QString applicationActionList();

// What a launch's arguments (program first) ask for with the action argument: nothing without
// one, else the action or, for a missing or unknown name, an error to tell the user.
struct LaunchActionRequest {
    static inline const QString flag = QStringLiteral("--action");

    std::optional<ApplicationAction> action;
    QString error;

    bool isMalformed() const { return !error.isEmpty(); }
};
LaunchActionRequest launchActionRequest(const QStringList& arguments);

}  // namespace sovri
