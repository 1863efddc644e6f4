/*
 * Brings the numbers and search text of history pages into range at construction, so the accessors
 * can hand them out unchecked.
 */
#include "core/model/history/HistoryPage.h"

#include "core/text/UnicodeText.h"

#include <algorithm>

namespace sovri {

HistoryPageRequest::HistoryPageRequest(int offset, int limit, const QString& searchText, std::optional<CaptureMode> mode)
    : m_offset(std::max(offset, 0)),
      m_limit(std::clamp(limit, 1, maximumLimit)),
      m_searchText(UnicodeText::trimmed(searchText)),
      m_mode(mode)
{
}

// The hasMore flag is kept as passed, not worked out from the total.
HistoryPage::HistoryPage(QList<HistoryEntry> entries, int totalCount, bool hasMore)
    : m_entries(std::move(entries)), m_totalCount(std::max(totalCount, 0)), m_hasMore(hasMore)
{
}

}  // namespace sovri
