#pragma once

#include "core/contracts/LoginItemManaging.h"

#include <QProcessEnvironment>
#include <QString>

namespace sovri {

// Starting at login through the XDG autostart entry $XDG_CONFIG_HOME/autostart/app.sovri.mac.desktop.
// Every call reads the file anew; nothing is kept between calls.
class XdgLoginItemManager final : public LoginItemManaging {
public:
    enum class Status {
        notRegistered,     // no entry
        enabled,           // an entry the session starts
        requiresApproval,  // an entry switched off (Hidden, or X-GNOME-Autostart-enabled=false)
        notFound,          // no entry can stand for us: the place holds something else, or our
                           // own program cannot be found
    };

    // `executable`: the program the entry starts; by default this process's own. `environment`
    // names the XDG configuration folder.
    explicit XdgLoginItemManager(QString executable = {},
                                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    static QString entryPath(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // The entry's text for this program.
    static QByteArray entryText(const QString& executable);
    Status status() const;

    bool isEnabled() override;
    // Writes or removes the entry; a failure throws FileSystemError unchanged.
    void setEnabled(bool enabled) override;
    // Removes a present entry, then writes it anew when `enabled`; answers whether the result is
    // in order or the user should look. A failure throws FileSystemError; nothing is undone.
    LoginItemIdentityMigrationStatus reconcileAfterIdentityMigration(bool enabled) override;

private:
    void registerEntry() const;
    void unregisterEntry() const;

    QString m_executable;
    QProcessEnvironment m_environment;
};

}  // namespace sovri
