// Reloads of the stored data, the history retention and the recordings folder.
#include "app/session/AppSession.h"

namespace sovri {

QCoro::Task<> AppSession::applyHistoryRetention(HistoryRetention retention, QDateTime now)
{
    Q_UNUSED(retention);
    Q_UNUSED(now);
    co_return;
}

QCoro::Task<> AppSession::reloadData()
{
    co_return;
}

QCoro::Task<> AppSession::reloadHistoryUsage()
{
    co_return;
}

QCoro::Task<> AppSession::reloadDictionarySuggestions()
{
    co_return;
}

void AppSession::refreshUsageStatistics() {}

QCoro::Task<> AppSession::cleanUpOrphanRecordings()
{
    co_return;
}

std::optional<QString> AppSession::recordingURL(const std::optional<QString>& relativePath) const
{
    Q_UNUSED(relativePath);
    return std::nullopt;
}

QCoro::Task<> AppSession::deleteRecordings(QStringList relativePaths)
{
    Q_UNUSED(relativePaths);
    co_return;
}

QCoro::Task<> AppSession::reloadHistory()
{
    co_return;
}

void AppSession::refreshDictionarySuggestions() {}

}  // namespace sovri
