#pragma once

#include "core/intelligence/AIUsageReport.h"
#include "core/model/ai/AIUsageRecord.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace sovri {

class AppSession;

// The usage tab's figures: the records of the last 30 days, read from the session's usage
// repository when the session is set, the range changes or after clearing, and a report of the
// chosen range priced with the preferences' prices now, made again whenever they or the range
// change (a saved price re-prices without a read). Texts are formatted in `locale`; keys of the
// Localizable table are marked. User-interface thread only; the repository is an actor.
class UsageReportModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(sovri::AppSession* session READ session WRITE setSession NOTIFY sessionChanged)
    // "day", "week" or "month".
    Q_PROPERTY(QString range READ range WRITE setRange NOTIFY rangeChanged)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY reportChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY reportChanged)
    Q_PROPERTY(qint64 requests READ requests NOTIFY reportChanged)
    Q_PROPERTY(qint64 failedRequests READ failedRequests NOTIFY reportChanged)
    Q_PROPERTY(QString costText READ costText NOTIFY reportChanged)
    Q_PROPERTY(QString tokensText READ tokensText NOTIFY reportChanged)
    Q_PROPERTY(QString requestsText READ requestsText NOTIFY reportChanged)
    // Bars: {label, tokens, fraction} oldest first; label empty where none is drawn.
    Q_PROPERTY(QVariantList bars READ bars NOTIFY reportChanged)
    // Marks of the token axis from 0: {fraction, label}.
    Q_PROPERTY(QVariantList axisMarks READ axisMarks NOTIFY reportChanged)
    // {title (a key), summary}.
    Q_PROPERTY(QVariantList features READ features NOTIFY reportChanged)
    // {modelIdentifier, summary}.
    Q_PROPERTY(QVariantList models READ models NOTIFY reportChanged)

public:
    explicit UsageReportModel(QObject* parent = nullptr);

    AppSession* session() const { return m_session; }
    void setSession(AppSession* session);
    const QString& range() const { return m_range; }
    void setRange(const QString& range);
    const QString& locale() const { return m_locale; }
    void setLocale(const QString& locale);
    bool hasLoaded() const { return m_hasLoaded; }
    const AIUsageReport& report() const { return m_report; }
    qint64 requests() const { return m_report.totals.requests; }
    qint64 failedRequests() const { return m_report.totals.failedRequests; }
    QString costText() const;
    QString tokensText() const;
    QString requestsText() const;
    QVariantList bars() const;
    QVariantList axisMarks() const;
    QVariantList features() const;
    QVariantList models() const;

    int days() const;
    // The step of the token axis: 1, 2 or 5 times a power of ten, at most 5 steps up to max(top, 1).
    static qint64 axisStep(qint64 top);
    // Makes the report of the loaded records now (the benchmark times this).
    void refreshReport();

    Q_INVOKABLE void load();
    // Deletes every usage record, then reads again; a failure goes to the session's error.
    Q_INVOKABLE void clear();

signals:
    void sessionChanged();
    void rangeChanged();
    void reportChanged();
    // A load finished, successfully or not.
    void loaded();

private:
    QLocale qlocale() const;
    qint64 topTokens() const;

    QPointer<AppSession> m_session;
    QString m_range = QStringLiteral("week");
    QString m_locale = QStringLiteral("zh-Hans");
    QList<AIUsageRecord> m_records;
    AIUsageReport m_report;
    bool m_hasLoaded = false;
    quint64 m_loadGeneration = 0;
};

}  // namespace sovri
