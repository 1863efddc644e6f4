/*
 * Turns footer visibility and session signals into page requests. Each trigger goes through
 * triggerChanged(), which queues check() while the footer is in view; check() then reads the
 * session afresh, so several queued runs for one list end in a single request.
 */
#include "app/history/HistoryPaging.h"

#include "app/session/AppSession.h"

#include <algorithm>

namespace sovri {

HistoryPaging::HistoryPaging(QObject* parent) : QObject(parent) {}

QObject* HistoryPaging::sessionObject() const
{
    return m_session;
}

void HistoryPaging::setSessionObject(QObject* session)
{
    setSession(qobject_cast<AppSession*>(session));
}

void HistoryPaging::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    m_session = session;
    const auto changed = [this] { triggerChanged(); };
    m_follower.follow(session, this, changed);
    if (session) {
        m_follower.keep(connect(session, &AppSession::historyHasMoreChanged, this, changed));
        m_follower.keep(connect(session, &AppSession::historyListRevisionChanged, this, changed));
        m_follower.keep(connect(session, &AppSession::isLoadingHistoryPageChanged, this, changed));
    }
    emit sessionChanged();
    triggerChanged();
}

void HistoryPaging::setFooterInView(bool value)
{
    if (m_footerInView == value)
        return;
    m_footerInView = value;
    emit footerInViewChanged();
    triggerChanged();
}

void HistoryPaging::triggerChanged()
{
    // Queued: the signal may come from inside the session's own publication.
    if (m_footerInView)
        QMetaObject::invokeMethod(this, &HistoryPaging::check, Qt::QueuedConnection);
}

void HistoryPaging::check()
{
    AppSession* session = m_session;
    // Conditions are tested when the queued call runs, since the session or the footer may have
    // changed after it was queued.
    if (!session || !m_footerInView || !session->historyHasMore() || session->isLoadingHistoryPage() ||
        session->historyEntries().isEmpty())
        return;
    const AutoRequest request{session->historyEntries().constLast().id, session->historyListRevision()};
    if (m_lastAutoRequest == request)
        return;
    m_lastAutoRequest = request;
    session->loadNextHistoryPage();
}

int HistoryPaging::step(int count, int current, int delta)
{
    if (count <= 0)
        return -1;
    // A `current` outside the rows counts as no selection. With 5 rows and -1, down starts at -1
    // and gives 0, up starts at 5 and gives 4; from row 4, down reaches 5 and is clamped to 4.
    const int start = current >= 0 && current < count ? current : (delta < 0 ? count : -1);
    return std::clamp(start + delta, 0, count - 1);
}

}  // namespace sovri
