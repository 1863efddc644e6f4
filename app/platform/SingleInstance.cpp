/*
 * Makes one process on the session bus the primary and turns later launches into messages to it.
 * claim() checks the action argument, exports a D-Bus object and then tries for the service name;
 * a launch that finds the name taken goes through forward(), which calls Activate or
 * ActivateAction on the owner and waits for the answer. In the owner, the exported object turns
 * such calls into the activated and actionRequested signals by way of the event loop, so nothing
 * arrives until that loop runs.
 */
#include "app/platform/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QVariantMap>

#include <cstdio>
#include <utility>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(instanceLog, "app.sovri.mac.single-instance")

QString startupIdOf(const QVariantMap& platformData)
{
    return platformData.value(QStringLiteral("desktop-startup-id")).toString();
}

// org.freedesktop.Application as the program answers it: Activate, and ActivateAction for the tray
// menu's commands; it opens no files. A call of another signature gets QtDBus's UnknownMethod.
class ApplicationInterface final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationInterface(SingleInstance& owner) : m_owner(owner) {}

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData)
    {
        // Queued: the caller's reply leaves before the windows come up.
        QMetaObject::invokeMethod(
            &m_owner, [owner = &m_owner, startupId = startupIdOf(platformData)] { emit owner->activated(startupId); },
            Qt::QueuedConnection);
    }

    Q_SCRIPTABLE void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData)
    {
        // Both checks run before anything is queued, so the caller gets a mistake as the error
        // reply to its own call. An unknown name is reported first, even when a parameter came
        // with it.
        const std::optional<ApplicationAction> action = applicationAction(name);
        if (!action) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no action \"%1\" (known: %2)").arg(name, applicationActionList()));
            return;
        }
        if (!parameter.isEmpty()) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("the action \"%1\" takes no parameter").arg(name));
            return;
        }
        // Queued, as Activate: the command runs after the caller has its answer.
        QMetaObject::invokeMethod(
            &m_owner,
            [owner = &m_owner, action = *action, startupId = startupIdOf(platformData)] {
                // The lambda carries its own copies of the action and the startup id, because the
                // call's arguments are gone when it runs. With the owner as context object, Qt
                // drops the queued call if the owner is destroyed first.
                emit owner->actionRequested(action, startupId);
            },
            Qt::QueuedConnection);
    }

private:
    // The owner holds this object in m_interface, so the reference outlives it.
    SingleInstance& m_owner;
};

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance()
{
    // The reverse of claim(): the name goes first, so that no caller finds the name without the
    // object behind it.
    if (m_ownsName)
        m_bus.interface()->unregisterService(serviceName);
    if (m_interface)
        m_bus.unregisterObject(objectPath);
}

SingleInstance::Claim SingleInstance::claim(const QProcessEnvironment& environment, const QStringList& arguments,
                                            std::chrono::milliseconds activationTimeout)
{
    // A launch that already holds the name gets the same answer again; nothing is registered twice
    // and the new arguments are not read.
    if (m_interface)
        return m_ownsName ? Claim::primary : Claim::unguarded;
    const LaunchActionRequest request = launchActionRequest(arguments);
    // Checked before fixture mode and the bus, so a malformed argument is refused in every setup
    // and no other process hears of it.
    if (request.isMalformed()) {
        std::fprintf(stderr, "sovri: %s\n", qPrintable(request.error));
        return Claim::refused;
    }
    // Stored before the unguarded returns below, since a launch that goes on without a guard still
    // has to perform its action.
    m_launchAction = request.action;
    if (environment.value(QStringLiteral("SOVRI_FIXTURE_MODE")) == QLatin1String("1"))
        return Claim::unguarded;
    if (!m_bus.isConnected() || !m_bus.interface()) {
        qCWarning(instanceLog) << "no session bus: a second launch will not find this one" << m_bus.lastError().message();
        return Claim::unguarded;
    }

    // The object before the name: an Activate that comes the moment the name is ours finds it.
    m_interface = std::make_unique<ApplicationInterface>(*this);
    if (!m_bus.registerObject(objectPath, interfaceName, m_interface.get(), QDBusConnection::ExportScriptableSlots)) {
        qCWarning(instanceLog) << "cannot export" << interfaceName << "on" << objectPath;
        // Dropped so that the destructor does not unregister a path this object never got, and a
        // later claim() can start over.
        m_interface.reset();
        return Claim::unguarded;
    }
    // Without queueing, the bus answers at once and a launch that lost cannot become the owner
    // later. Without replacement, a newer launch cannot take the name away.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Claim::primary;
    }
    // The name was not won, so the object must not stay reachable on this connection.
    m_bus.unregisterObject(objectPath);
    m_interface.reset();
    // An invalid reply means the bus call itself failed and tells nothing about another owner, so
    // the launch goes on. A valid reply other than ServiceRegistered means the name is taken.
    if (!reply.isValid()) {
        qCWarning(instanceLog) << "cannot take the name" << serviceName << reply.error().message();
        return Claim::unguarded;
    }
    // Taken out of the member, so that launchAction() is empty for an action handed to the owner
    // and it is not performed twice.
    const std::optional<ApplicationAction> action = std::exchange(m_launchAction, std::nullopt);
    return forward(environment, arguments, action, activationTimeout);
}

SingleInstance::Claim SingleInstance::forward(const QProcessEnvironment& environment, const QStringList& arguments,
                                              std::optional<ApplicationAction> action, std::chrono::milliseconds timeout)
{
    if (arguments.contains(deliveryProbeArgument))
        std::fputs("sovri: Sovri is already running; the delivery probe was not armed\n", stderr);

    QVariantMap platformData;
    if (const QString startupId = environment.value(QStringLiteral("DESKTOP_STARTUP_ID")); !startupId.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), startupId);
    const QString method = action ? QStringLiteral("ActivateAction") : QStringLiteral("Activate");
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    // The arguments must match the slot's signature in order: name, empty parameter list, platform
    // data for ActivateAction; platform data alone for Activate.
    if (action)
        call << applicationActionName(*action) << QVariantList();
    call << platformData;
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, int(timeout.count()));
    if (answer.type() != QDBusMessage::ErrorMessage)
        return Claim::forwarded;
    // A first instance busy starting answers late: the call waits on the bus and is served then.
    const QString error = answer.errorName();
    // Without an action every error still counts as forwarded. With one, only a missing answer
    // does: InvalidArgs from the owner falls through to refused.
    if (!action || error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        qCInfo(instanceLog) << "the running instance did not answer" << method << error;
        return Claim::forwarded;
    }
    std::fprintf(stderr, "sovri: the running instance refused the action \"%s\": %s\n",
                 qPrintable(applicationActionName(*action)), qPrintable(answer.errorMessage()));
    return Claim::refused;
}

}  // namespace sovri

#include "SingleInstance.moc"
