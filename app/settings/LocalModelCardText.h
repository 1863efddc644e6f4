#pragma once

#include "core/model/ai/IntelligenceMode.h"
#include "core/model/device/LocalModelStatus.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;

// What the local model card shows for a status: texts, the dot's colour, which buttons, the
// progress line. The static functions decide; an instance follows a session's model status and
// saved mode for a view, in the interface language `locale`.
class LocalModelCardText : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)

    // "Qwen3.5 4B · 2.74 GB", shown as written.
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The theme's colour by name: "tertiary", "accent", "orange", "green" or "red".
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    // "暂停" in place of the primary button; "停止" beside it.
    Q_PROPERTY(bool showsPause READ showsPause NOTIFY changed)
    Q_PROPERTY(bool showsStop READ showsStop NOTIFY changed)
    // Localised.
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(bool primaryDisabled READ primaryDisabled NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    // Limited to 0…1.
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    // Empty when there is none.
    Q_PROPERTY(QString remainingTimeText READ remainingTimeText NOTIFY changed)

public:
    explicit LocalModelCardText(QObject* parent = nullptr);

    // The header's size: the download's total once known, else the default model's approximate
    // size.
    static QString headerText(const LocalModelStatus& status, const QLocale& locale);
    static QString statusText(const LocalModelStatus& status, const QLocale& locale);
    static QString statusColor(LocalModelState state);
    static bool showsPause(LocalModelState state);
    static bool showsStop(LocalModelState state);
    static bool showsProgress(LocalModelState state) { return showsStop(state); }
    // The primary button's key ("Localizable"), or none in the states that show "暂停".
    static std::optional<QString> primaryTitleKey(const LocalModelStatus& status, IntelligenceMode savedMode);
    static bool primaryDisabled(const LocalModelStatus& status, IntelligenceMode savedMode);
    static double progressValue(double progress);
    static QString progressText(const LocalModelStatus& status, const QLocale& locale);
    static std::optional<QString> remainingTimeText(const LocalModelStatus& status, const QLocale& locale);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    QString locale() const { return m_locale; }
    void setLocale(const QString& locale);

    QString headerText() const;
    QString statusText() const;
    QString statusColor() const;
    bool showsPause() const;
    bool showsStop() const;
    QString primaryTitle() const;
    bool primaryDisabled() const;
    bool showsProgress() const;
    double progressValue() const;
    QString progressText() const;
    QString remainingTimeText() const;

signals:
    void sessionChanged();
    void localeChanged();
    void changed();

private:
    LocalModelStatus status() const;
    IntelligenceMode savedMode() const;

    QPointer<AppSession> m_session;
    QString m_locale = QStringLiteral("zh-Hans");
};

}  // namespace sovri
