#pragma once

#include "core/contracts/ApplicationIdentityMonitoring.h"
#include "linux/desktop/XdgApplicationIndex.h"

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace sovri {

class LegacyApplicationWatch;

// Whether the legacy application runs now: a process of ours whose program is the one the
// installed com.dolvane.quorrel.desktop starts, or a client window the index attributes to that
// id. This process never counts. The answer is worked out on a thread of its own and kept: anew
// when the window list changes (_NET_CLIENT_LIST on the root window), when the desktop entries
// change, and after each read (a process without a window gives no other sign).
class LinuxApplicationIdentityMonitor final : public QObject, public ApplicationIdentityMonitoring {
    Q_OBJECT

public:
    // `environment` names the XDG data folders of an index of its own when `index` is none.
    explicit LinuxApplicationIdentityMonitor(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                                             std::shared_ptr<XdgApplicationIndex> index = nullptr);
    ~LinuxApplicationIdentityMonitor() override;

    // The kept answer; only the very first read waits for the first one.
    bool legacyApplicationIsRunning() override;

    // Processes (other than this one) whose program, as LaunchedProgram names it, is `program`.
    static QList<pid_t> processesRunning(const QString& program);
    // The answer for one scan of the entries, reading the processes and the window list now.
    static bool legacyApplicationRuns(const XdgApplicationIndex::Snapshot& index);

signals:
    // The kept answer changed.
    void legacyApplicationRunningChanged(bool running);

private:
    friend class LegacyApplicationWatch;
    void answered(bool running);

    std::shared_ptr<XdgApplicationIndex> m_index;
    QThread m_thread;
    LegacyApplicationWatch* m_watch = nullptr;  // lives on m_thread
    std::mutex m_mutex;
    std::condition_variable m_firstAnswer;
    std::optional<bool> m_running;
};

}  // namespace sovri
