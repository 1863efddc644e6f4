#pragma once

#include "app/settings/ProviderDraftModel.h"
#include "core/model/device/LocalModelStatus.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace sovri {

class AppSession;

// The guide's AI step: the route the user picks (raw, remote or local processing), the machine's
// fitness for the local model, the local model card and the remote provider form. The route
// applies to the session at once; the form saves only a configuration whose test succeeded for
// exactly the values shown. Its texts are in the interface language `locale`.
class OnboardingAISetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
    // The form's draft; the key stays in it, in C++.
    Q_PROPERTY(sovri::ProviderDraftModel* draft READ draft CONSTANT)

    // "apple", "remote" or "local".
    Q_PROPERTY(QString selectedRoute READ selectedRoute NOTIFY changed)
    Q_PROPERTY(bool localRouteEnabled READ localRouteEnabled NOTIFY changed)
    Q_PROPERTY(QString localRouteCaption READ localRouteCaption NOTIFY changed)

    // "checking" until the machine is assessed, then the recommendation's case name.
    Q_PROPERTY(QString readinessKind READ readinessKind NOTIFY changed)
    Q_PROPERTY(QString readinessTitle READ readinessTitle NOTIFY changed)
    // Empty while checking.
    Q_PROPERTY(QString deviceSummary READ deviceSummary NOTIFY changed)
    Q_PROPERTY(QString readinessDetail READ readinessDetail NOTIFY changed)

    // The local model card.
    Q_PROPERTY(QString modelStatusText READ modelStatusText NOTIFY changed)
    Q_PROPERTY(QString localModelActionTitle READ localModelActionTitle NOTIFY changed)
    // "primary" or "secondary" (the pause).
    Q_PROPERTY(QString localModelActionKind READ localModelActionKind NOTIFY changed)
    Q_PROPERTY(bool localModelActionEnabled READ localModelActionEnabled NOTIFY changed)
    Q_PROPERTY(bool showsStop READ showsStop NOTIFY changed)
    Q_PROPERTY(bool showsDownloadProgress READ showsDownloadProgress NOTIFY changed)
    // 0…1.
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)
    Q_PROPERTY(QString downloadProgressText READ downloadProgressText NOTIFY changed)

    // The remote form.
    Q_PROPERTY(bool canTestConnection READ canTestConnection NOTIFY changed)
    Q_PROPERTY(bool canSaveProvider READ canSaveProvider NOTIFY changed)
    Q_PROPERTY(bool isSavingProvider READ isSavingProvider NOTIFY changed)
    // "validation", "success", "failure", or empty with no message.
    Q_PROPERTY(QString formMessageKind READ formMessageKind NOTIFY changed)
    Q_PROPERTY(QString formMessage READ formMessage NOTIFY changed)

public:
    enum class Route { apple, remote, local };

    explicit OnboardingAISetupModel(QObject* parent = nullptr);

    AppSession* session() const { return m_session; }
    void setSession(AppSession* session);
    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    QString locale() const { return m_locale; }
    void setLocale(const QString& locale);
    ProviderDraftModel* draft() const { return m_draft; }

    Route route() const { return m_route; }
    QString selectedRoute() const;
    bool localRouteEnabled() const;
    QString localRouteCaption() const;
    QString readinessKind() const;
    QString readinessTitle() const;
    QString deviceSummary() const;
    QString readinessDetail() const;
    QString modelStatusText() const;
    QString localModelActionTitle() const;
    QString localModelActionKind() const;
    bool localModelActionEnabled() const;
    bool showsStop() const;
    bool showsDownloadProgress() const;
    double downloadProgress() const;
    QString downloadProgressText() const;
    bool canTestConnection() const;
    bool canSaveProvider() const;
    bool isSavingProvider() const { return m_isSavingProvider; }
    QString formMessageKind() const;
    QString formMessage() const;

    // A route card's press: shows its panel and applies its mode.
    Q_INVOKABLE void selectRoute(const QString& route);
    // The step came into view: the stored mode follows the preselected card.
    Q_INVOKABLE void applyRoute();
    // The model card's main button: pause, or download, resume, load or retry (the consent is
    // asked for first when the download is not approved yet).
    Q_INVOKABLE void performLocalModelAction();
    Q_INVOKABLE void testConnection();
    // Only after a successful test of the values shown.
    Q_INVOKABLE void saveProvider();

signals:
    void sessionChanged();
    void localeChanged();
    void changed();

private:
    static QCoro::Task<> runSave(QPointer<OnboardingAISetupModel> self, QPointer<AppSession> session,
                                 RemoteProviderConfiguration configuration);
    LocalModelStatus status() const;

    QPointer<AppSession> m_session;
    ProviderDraftModel* const m_draft;
    QString m_locale = QStringLiteral("zh-Hans");
    Route m_route = Route::apple;
    bool m_isSavingProvider = false;
};

}  // namespace sovri
