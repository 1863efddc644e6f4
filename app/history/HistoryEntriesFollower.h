#pragma once

#include <QList>
#include <QObject>

#include <functional>

namespace sovri {

class AppSession;

// The connections of one observer to the session's loaded history list: every change of the list
// (rows inserted, changed, removed or reset) calls `changed`. Replaced as a whole when the
// observer follows another session.
class HistoryEntriesFollower {
public:
    HistoryEntriesFollower() = default;
    HistoryEntriesFollower(const HistoryEntriesFollower&) = delete;
    HistoryEntriesFollower& operator=(const HistoryEntriesFollower&) = delete;
    ~HistoryEntriesFollower() { stop(); }

    // Stops following the previous session; follows nothing when `session` is null.
    void follow(AppSession* session, QObject* receiver, std::function<void()> changed);
    // Further connections that end with the others.
    void keep(QMetaObject::Connection connection) { m_connections.append(std::move(connection)); }
    void stop();

private:
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace sovri
