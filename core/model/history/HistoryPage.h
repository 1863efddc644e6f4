#pragma once

#include "core/model/capture/CaptureMode.h"
#include "core/model/history/HistoryEntry.h"

#include <QList>
#include <QString>

#include <optional>

namespace sovri {

// One request for a page of history. The constructor keeps every field in range.
class HistoryPageRequest {
public:
    static constexpr int defaultLimit = 50;
    static constexpr int maximumLimit = 200;

    // A negative offset becomes 0, the limit is held within 1 to 200, the search text is trimmed.
    explicit HistoryPageRequest(int offset = 0, int limit = defaultLimit, const QString& searchText = QString(),
                                std::optional<CaptureMode> mode = std::nullopt);

    int offset() const { return m_offset; }
    int limit() const { return m_limit; }
    const QString& searchText() const { return m_searchText; }  // empty: no search
    const std::optional<CaptureMode>& mode() const { return m_mode; }  // absent: every mode

    friend bool operator==(const HistoryPageRequest&, const HistoryPageRequest&) = default;

private:
    int m_offset;
    int m_limit;
    QString m_searchText;
    std::optional<CaptureMode> m_mode;
};

// One page of history, in repository order.
class HistoryPage {
public:
    // A negative total becomes 0.
    HistoryPage(QList<HistoryEntry> entries = {}, int totalCount = 0, bool hasMore = false);

    const QList<HistoryEntry>& entries() const { return m_entries; }
    int totalCount() const { return m_totalCount; }  // entries matching the request's filters
    bool hasMore() const { return m_hasMore; }

    friend bool operator==(const HistoryPage&, const HistoryPage&) = default;

private:
    QList<HistoryEntry> m_entries;
    int m_totalCount;
    bool m_hasMore;
};

}  // namespace sovri
