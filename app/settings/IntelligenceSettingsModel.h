#pragma once

#include "app/settings/ProviderDraftModel.h"
#include "core/model/ai/IntelligenceMode.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace sovri {

class AppSession;

// The intelligence page's state beside its provider form: the mode it shows (which may differ from
// the saved one, and follows every change of it), the mode cards' choices and descriptions, and
// the local card's primary action.
class IntelligenceSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
    Q_PROPERTY(sovri::ProviderDraftModel* draft READ draft CONSTANT)
    // By case name.
    Q_PROPERTY(QString shownMode READ shownMode NOTIFY shownModeChanged)
    Q_PROPERTY(QString savedMode READ savedMode NOTIFY descriptionsChanged)
    // The mode cards' second lines, localised.
    Q_PROPERTY(QString rawDescription READ rawDescription NOTIFY descriptionsChanged)
    Q_PROPERTY(QString remoteDescription READ remoteDescription NOTIFY descriptionsChanged)
    Q_PROPERTY(QString localDescription READ localDescription NOTIFY descriptionsChanged)

public:
    explicit IntelligenceSettingsModel(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    QString locale() const { return m_locale; }
    void setLocale(const QString& locale);
    ProviderDraftModel* draft() const { return m_draft; }
    QString shownMode() const;
    QString savedMode() const;
    QString rawDescription() const;
    QString remoteDescription() const;
    QString localDescription() const;

    // A mode card's click: shows that mode, then switches the saved mode where it may (remote
    // only with a complete draft equal to the saved provider, local only once the download is
    // approved, else the consent is asked for).
    Q_INVOKABLE void selectMode(const QString& mode);
    // The page opened again: the draft from the saved provider, no notice, the saved mode shown.
    Q_INVOKABLE void reload();
    // The local card's primary button.
    Q_INVOKABLE void performPrimaryModelAction();

signals:
    void sessionChanged();
    void localeChanged();
    void shownModeChanged();
    void descriptionsChanged();

private:
    void followSavedMode();

    QPointer<AppSession> m_session;
    ProviderDraftModel* const m_draft;
    QString m_locale = QStringLiteral("zh-Hans");
    IntelligenceMode m_shownMode = IntelligenceMode::raw;
    IntelligenceMode m_lastSavedMode = IntelligenceMode::raw;
};

}  // namespace sovri
