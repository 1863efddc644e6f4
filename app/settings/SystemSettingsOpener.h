#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

// Opens the desktop's settings where a permission is granted: the sound settings for
// "Privacy_Microphone", the accessibility settings for "Privacy_Accessibility". The program and its
// fixed arguments follow XDG_CURRENT_DESKTOP (GNOME, KDE; elsewhere pavucontrol for the
// microphone). Registered for QML as the singleton `SystemSettingsOpener`.
class SystemSettingsOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };

    explicit SystemSettingsOpener(QObject* parent = nullptr) : QObject(parent) {}

    // The command for `anchor` on `desktop` (a XDG_CURRENT_DESKTOP value), found or not.
    static std::optional<Command> command(const QString& anchor, const QString& desktop);
    // Started detached when the program is on PATH; false when none is found or it fails to start.
    static bool open(const QString& anchor, const QProcessEnvironment& environment);

    Q_INVOKABLE bool open(const QString& anchor) const;
};

}  // namespace sovri
