#pragma once

#include "core/text/DailyWordCount.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace sovri {

// The home page's seven-day chart as rows, oldest first: each day's words, bar height and label;
// the last row is today. Built afresh whenever one of its inputs changes.
class HomeWeekChartModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // Maps {day, words}, as the usage statistics give them.
    Q_PROPERTY(QVariantList dailyWords READ dailyWords WRITE setDailyWords NOTIFY changed)
    Q_PROPERTY(double chartHeight READ chartHeight WRITE setChartHeight NOTIFY changed)
    // "zh-Hans" or "en".
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    enum Role { wordsRole = Qt::UserRole + 1, barHeightRole, isTodayRole, dayLabelRole };

    explicit HomeWeekChartModel(QObject* parent = nullptr);

    QVariantList dailyWords() const { return m_dailyWords; }
    void setDailyWords(const QVariantList& days);
    void setDays(QList<DailyWordCount> days);
    const QList<DailyWordCount>& days() const { return m_days; }
    double chartHeight() const { return m_chartHeight; }
    void setChartHeight(double height);
    QString locale() const { return m_locale; }
    void setLocale(const QString& locale);
    QString accessibleLabel() const;
    int count() const { return int(m_days.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void changed();

private:
    void rebuild(const std::function<void()>& edit);

    QVariantList m_dailyWords;
    QList<DailyWordCount> m_days;
    double m_chartHeight = 64;
    QString m_locale = QStringLiteral("zh-Hans");
};

}  // namespace sovri
