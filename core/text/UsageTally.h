#pragma once

#include "core/model/history/HistoryEntry.h"
#include "core/text/UsageStatistics.h"

#include <QDate>
#include <QMap>
#include <QTimeZone>

namespace sovri {

// The sums the usage figures are made of, per calendar day of one zone: one entry added or taken
// away moves them without counting the words of the whole history again, and the figures follow
// the day as it changes. Durations are summed in whole microseconds, so that adding and taking
// away leave exactly what a count from scratch gives, in any order.
class UsageTally {
public:
    explicit UsageTally(QTimeZone zone = QTimeZone::systemTimeZone()) : m_zone(std::move(zone)) {}
    static UsageTally of(const QList<HistoryEntry>& entries, const QTimeZone& zone);

    const QTimeZone& zone() const { return m_zone; }
    // Entries that are not completed count for nothing.
    void add(const HistoryEntry& entry);
    void remove(const HistoryEntry& entry);

    UsageStatistics statistics(const QDateTime& now) const;

    friend bool operator==(const UsageTally&, const UsageTally&) = default;

private:
    struct Sum {
        qint64 words = 0;
        qint64 microseconds = 0;
        qint64 count = 0;
        friend bool operator==(const Sum&, const Sum&) = default;
    };
    void apply(const HistoryEntry& entry, int sign);

    QTimeZone m_zone;
    QMap<QDate, Sum> m_days;
    Sum m_all;
};

}  // namespace sovri
