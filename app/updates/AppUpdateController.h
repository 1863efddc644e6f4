#pragma once

#include "app/updates/AppcastFeed.h"
#include "app/updates/AppcastFetch.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace sovri {

class SuspendAwareTimer;

// Offers newer releases of the program. Once started it reads the update feed at once and then
// every 24 hours on a clock that counts suspended time, keeps `updateAvailable` for the views'
// update offers, and answers the check the user asks for with one of three signals for the update
// dialog. Installing is the release page's business: the offer opens it in the browser. Lives on
// the user-interface thread.
class AppUpdateController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    // The update found by the last check that found one: the version shown and its release page.
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableUpdateChanged)
    Q_PROPERTY(QUrl releasePage READ releasePage NOTIFY availableUpdateChanged)

public:
    struct Configuration {
        QUrl appcastURL;       // the feed; an empty one never starts the updater
        QString buildVersion;  // this build's number, compared with the feed's
        AppcastFetch::Limits limits;
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);

        // What this build was configured with: SOVRI_APPCAST_URL and SOVRI_BUILD_NUMBER.
        static Configuration fromBuild();
    };

    // `timer` paces the periodic check; by default a BootTimeTimer.
    explicit AppUpdateController(Configuration configuration, std::unique_ptr<SuspendAwareTimer> timer = nullptr,
                                 QObject* parent = nullptr);
    ~AppUpdateController() override;

    // The process-wide instance over the build's configuration, created on first use and never
    // released.
    static AppUpdateController& shared();

    // Starts the updater unless shouldStartUpdater says no: a first check now, then the periodic
    // one. Later calls do nothing.
    void start(const QProcessEnvironment& environment);
    // False in the visual fixture mode (SOVRI_FIXTURE_MODE "1"), under a test harness
    // (SOVRI_TEST_HARNESS or XCTestConfigurationFilePath present, whatever their value), and for a
    // build that has no feed address, a feed address that is neither HTTPS nor HTTP to this
    // machine, or a build number that is not a dotted number.
    bool shouldStartUpdater(const QProcessEnvironment& environment) const;

    // The check the user asks for; it ends in updateOffered, upToDate or checkFailed. Nothing
    // happens while the updater is not running. A check already on its way is joined.
    Q_INVOKABLE void checkForUpdates();
    // Hands the release page of the available update to the desktop's browser. Only an HTTPS
    // page is opened: any other scheme would reach whatever handler the desktop has for it.
    Q_INVOKABLE bool openReleasePage();

    bool updateAvailable() const { return m_updateAvailable; }
    bool isRunning() const { return m_isRunning; }
    QString availableVersion() const { return m_available ? m_available->shortVersionString : QString(); }
    QUrl releasePage() const { return m_available ? m_available->link : QUrl(); }

signals:
    void updateAvailableChanged();
    void isRunningChanged();
    void availableUpdateChanged();

    // The answers to checkForUpdates.
    void updateOffered(const QString& version);
    void upToDate();
    void checkFailed(const QString& reason);

private:
    void armDetectionLoop();
    void beginCheck(bool userInitiated);
    void finishCheck();
    void setUpdate(std::optional<AppcastItem> update);

    const Configuration m_configuration;
    std::unique_ptr<SuspendAwareTimer> m_timer;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<AppcastFetch> m_fetch;
    bool m_userWaiting = false;
    bool m_isRunning = false;
    bool m_updateAvailable = false;
    std::optional<AppcastItem> m_available;
};

}  // namespace sovri
