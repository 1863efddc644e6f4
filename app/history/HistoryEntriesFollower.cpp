/*
 * Keeps an observer's connections to a session's history list in one list, so that they can be
 * ended together.
 */
#include "app/history/HistoryEntriesFollower.h"

#include "app/session/AppSession.h"

namespace sovri {

void HistoryEntriesFollower::follow(AppSession* session, QObject* receiver, std::function<void()> changed)
{
    // Comes before the null check, so following null still detaches from the previous session.
    stop();
    if (!session)
        return;
    QAbstractItemModel* entries = session->historyEntriesModel();
    // With the receiver as context, Qt also drops the connection when the receiver is destroyed.
    m_connections << QObject::connect(entries, &QAbstractItemModel::rowsInserted, receiver, changed);
    m_connections << QObject::connect(entries, &QAbstractItemModel::rowsRemoved, receiver, changed);
    m_connections << QObject::connect(entries, &QAbstractItemModel::dataChanged, receiver, changed);
    m_connections << QObject::connect(entries, &QAbstractItemModel::modelReset, receiver, changed);
}

void HistoryEntriesFollower::stop()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
}

}  // namespace sovri
