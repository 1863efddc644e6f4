/*
 * Runs the update checks, one fetch at a time, and turns each result into state and signals. start
 * builds the network manager, begins a first check and arms the timer; the timer and
 * checkForUpdates both go through beginCheck, which joins a fetch already under way. finishCheck
 * parses the body, picks the newest release and updates the offer, and it emits an answer only if
 * the user was waiting. A failed check leaves the earlier offer in place.
 */
#include "app/updates/AppUpdateController.h"

#include "core/model/ai/RemoteProviderEndpointPolicy.h"
#include "intelligence/local/BootTimeTimer.h"
#include "intelligence/network/SystemProxyFactory.h"
#include "intelligence/remote/RefusingCookieJar.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <utility>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(updatesLog, "app.sovri.mac.updates")

bool isReleasePage(const QUrl& link)
{
    return link.isValid() && link.scheme() == QLatin1String("https") && !link.host().isEmpty()
        && link.userInfo().isEmpty();
}

}  // namespace

AppUpdateController::Configuration AppUpdateController::Configuration::fromBuild()
{
    // A value that the build does not define stays empty, and shouldStartUpdater then refuses to
    // start.
    Configuration configuration;
#ifdef SOVRI_APPCAST_URL
    configuration.appcastURL = QUrl(QStringLiteral(SOVRI_APPCAST_URL), QUrl::StrictMode);
#endif
#ifdef SOVRI_BUILD_NUMBER
    configuration.buildVersion = QStringLiteral(SOVRI_BUILD_NUMBER);
#endif
    return configuration;
}

AppUpdateController::AppUpdateController(Configuration configuration, std::unique_ptr<SuspendAwareTimer> timer,
                                         QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_timer(std::move(timer))
{
    if (!m_timer)
        m_timer = std::make_unique<BootTimeTimer>();
}

// The fetch is a child of this object and would otherwise be deleted only in the QObject
// destructor, after the members are gone.
AppUpdateController::~AppUpdateController()
{
    // Before the network manager, which owns the fetch's reply.
    delete m_fetch.data();
}

AppUpdateController& AppUpdateController::shared()
{
    static AppUpdateController* const instance = new AppUpdateController(Configuration::fromBuild());
    return *instance;
}

bool AppUpdateController::shouldStartUpdater(const QProcessEnvironment& environment) const
{
    if (environment.value(QStringLiteral("SOVRI_FIXTURE_MODE")) == QLatin1String("1"))
        return false;
    if (environment.contains(QStringLiteral("XCTestConfigurationFilePath"))
        || environment.contains(QStringLiteral("SOVRI_TEST_HARNESS")))
        return false;
    const QString address = m_configuration.appcastURL.toString(QUrl::FullyEncoded);
    // The build number is tested here because newestUpdate compares against it digit by digit and
    // does no check of its own.
    if (address.isEmpty() || !AppcastFeed::isDottedNumber(m_configuration.buildVersion))
        return false;
    return RemoteProviderEndpointPolicy::validate(address) == RemoteProviderEndpointValidation::valid;
}

void AppUpdateController::start(const QProcessEnvironment& environment)
{
    if (m_isRunning)
        return;
    if (!shouldStartUpdater(environment)) {
        qCInfo(updatesLog) << "no update checks in this run";
        return;
    }
    m_isRunning = true;
    m_network = std::make_unique<QNetworkAccessManager>();
    // No cache is set, and the jar refuses every cookie; the proxy is the desktop's, never for a
    // feed on this machine.
    m_network->setCookieJar(new RefusingCookieJar(m_network.get()));
    m_network->setProxyFactory(new SystemProxyFactory);
    m_network->setStrictTransportSecurityEnabled(false);
    // Emitted once the network manager is ready, so a slot may call checkForUpdates right away;
    // the beginCheck below then joins that fetch.
    emit isRunningChanged();
    beginCheck(false);
    armDetectionLoop();
}

// The callback arms the next wait itself, which is what makes the check periodic.
void AppUpdateController::armDetectionLoop()
{
    // The next check counts from this step, not from the end of the check it starts.
    m_timer->start(m_configuration.checkInterval, [this] {
        armDetectionLoop();
        beginCheck(false);
    });
}

void AppUpdateController::checkForUpdates()
{
    if (!m_isRunning)
        return;
    beginCheck(true);
}

void AppUpdateController::beginCheck(bool userInitiated)
{
    // A request by the user is kept when it joins a periodic check, and a periodic check that
    // joins the user's does not erase it.
    m_userWaiting = m_userWaiting || userInitiated;
    if (m_fetch)
        return;
    m_fetch = new AppcastFetch(*m_network, m_configuration.appcastURL, m_configuration.limits, this);
    connect(m_fetch, &AppcastFetch::finished, this, &AppUpdateController::finishCheck);
}

void AppUpdateController::finishCheck()
{
    // The member is cleared first, so a slot reached from the signals below can begin a new check.
    // The fetch is still emitting finished, hence deleteLater and not delete.
    AppcastFetch* fetch = std::exchange(m_fetch, nullptr);
    if (!fetch)
        return;
    fetch->deleteLater();
    const bool userInitiated = std::exchange(m_userWaiting, false);

    std::optional<AppUpdateCheckError> failure = fetch->error();
    std::optional<AppcastItem> update;
    if (!failure) {
        // An unreadable feed is a failure, but a readable one without a newer release is a valid
        // "up to date". Only the newest update's link is tested: if it is refused the check fails,
        // with no fall back to an older item.
        if (const std::optional<QList<AppcastItem>> items = AppcastFeed::parse(fetch->body()); !items)
            failure = AppUpdateCheckError(AppUpdateCheckError::Kind::invalidFeed);
        else if ((update = AppcastFeed::newestUpdate(*items, m_configuration.buildVersion)) && !isReleasePage(update->link))
            failure = AppUpdateCheckError(AppUpdateCheckError::Kind::insecureLink);
    }
    if (failure) {
        // A check that gave no answer keeps what the last answer said.
        qCInfo(updatesLog) << "update check failed:" << failure->kindName();
        if (userInitiated)
            emit checkFailed(failure->errorDescription());
        return;
    }
    const bool found = update.has_value();
    // Copied before update is moved away in the next step.
    const QString version = found ? update->shortVersionString : QString();
    // The properties are settled before the answer goes out, so a slot on updateOffered reads the
    // matching version and page.
    setUpdate(std::move(update));
    if (!userInitiated)
        return;
    if (found)
        emit updateOffered(version);
    else
        emit upToDate();
}

void AppUpdateController::setUpdate(std::optional<AppcastItem> update)
{
    const bool available = update.has_value();
    // Finding the same item again emits nothing. The item is stored before the flag is raised, so
    // whoever reacts to updateAvailableChanged already finds version and link.
    if (available && update != m_available) {
        m_available = std::move(update);
        emit availableUpdateChanged();
    } else if (!available && m_available) {
        m_available.reset();
        emit availableUpdateChanged();
    }
    if (available != m_updateAvailable) {
        m_updateAvailable = available;
        emit updateAvailableChanged();
    }
}

bool AppUpdateController::openReleasePage()
{
    if (!m_updateAvailable || !m_available || !isReleasePage(m_available->link)) {
        qCWarning(updatesLog) << "no HTTPS release page to open";
        return false;
    }
    return QDesktopServices::openUrl(m_available->link);
}

}  // namespace sovri
