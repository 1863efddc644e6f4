/*
 * Holds the days in two forms, the variant list QML reads and the parsed list the rows come from,
 * and replaces both together. Accepted changes go through rebuild(), which resets the model around
 * the edit and then emits the one signal all properties share.
 */
#include "app/home/HomeWeekChartModel.h"

#include "app/presentation/HomePresentation.h"

#include <QVariantMap>

#include <algorithm>

namespace sovri {

HomeWeekChartModel::HomeWeekChartModel(QObject* parent) : QAbstractListModel(parent) {}

void HomeWeekChartModel::rebuild(const std::function<void()>& edit)
{
    // The edit must lie between these two calls: views drop their rows before the data changes and
    // read the new count after it.
    beginResetModel();
    edit();
    endResetModel();
    emit changed();
}

void HomeWeekChartModel::setDailyWords(const QVariantList& days)
{
    if (days == m_dailyWords)
        return;
    // Parsed before the reset starts. A missing key gives an invalid date or zero words, and the
    // row is still kept.
    QList<DailyWordCount> parsed;
    for (const QVariant& day : days) {
        const QVariantMap row = day.toMap();
        parsed.append({row.value(QStringLiteral("day")).toDateTime(), row.value(QStringLiteral("words")).toLongLong()});
    }
    rebuild([&] {
        m_dailyWords = days;
        m_days = std::move(parsed);
    });
}

// Unlike the other setters this one resets even for equal days. The variant list is rebuilt too,
// so that a later setDailyWords() compares against what is shown.
void HomeWeekChartModel::setDays(QList<DailyWordCount> days)
{
    QVariantList rows;
    for (const DailyWordCount& day : days)
        rows.append(QVariantMap{{QStringLiteral("day"), day.day}, {QStringLiteral("words"), day.words}});
    rebuild([&] {
        m_dailyWords = rows;
        m_days = std::move(days);
    });
}

void HomeWeekChartModel::setChartHeight(double height)
{
    if (height != m_chartHeight)
        rebuild([&] { m_chartHeight = height; });
}

void HomeWeekChartModel::setLocale(const QString& locale)
{
    if (locale != m_locale)
        rebuild([&] { m_locale = locale; });
}

QString HomeWeekChartModel::accessibleLabel() const
{
    return HomePresentation::chartLabel(m_days, HomePresentation::localeNamed(m_locale));
}

int HomeWeekChartModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_days.size());
}

QVariant HomeWeekChartModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_days.size())
        return {};
    const DailyWordCount& day = m_days[index.row()];
    // Today is decided by position, not by comparing dates.
    const bool isToday = index.row() == m_days.size() - 1;
    switch (role) {
    case wordsRole:
        return day.words;
    case barHeightRole: {
        // Bars are scaled to the largest day: with 100, 400 and 50 words each bar is measured
        // against 400. If no day has words, the maximum passed on is 0.
        qint64 maximum = 0;
        for (const DailyWordCount& other : m_days)
            maximum = std::max(maximum, other.words);
        return HomePresentation::barHeight(day.words, maximum, m_chartHeight);
    }
    case isTodayRole:
        return isToday;
    case dayLabelRole:
        return HomePresentation::dayLabel(day.day, isToday, HomePresentation::localeNamed(m_locale));
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeWeekChartModel::roleNames() const
{
    return {{wordsRole, "words"}, {barHeightRole, "barHeight"}, {isTodayRole, "isToday"}, {dayLabelRole, "dayLabel"}};
}

}  // namespace sovri
