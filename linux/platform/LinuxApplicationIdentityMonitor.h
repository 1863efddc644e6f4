#pragma once

#include "core/contracts/ApplicationIdentityMonitoring.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <sys/types.h>

namespace sovri {

// Whether the legacy application runs now: a process of ours whose executable is the program the
// installed com.dolvane.quorrel.desktop starts, or a client window the catalog attributes to that
// id. This process never counts. Asks anew on every call.
class LinuxApplicationIdentityMonitor final : public ApplicationIdentityMonitoring {
public:
    // `environment` names the XDG data folders the legacy entry is looked up in.
    explicit LinuxApplicationIdentityMonitor(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    bool legacyApplicationIsRunning() override;

    // Processes (other than this one) whose /proc/<pid>/exe is the given program.
    static QList<pid_t> processesRunning(const QString& executable);

private:
    QProcessEnvironment m_environment;
};

}  // namespace sovri
