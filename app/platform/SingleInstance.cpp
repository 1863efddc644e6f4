#include "app/platform/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QVariantMap>

#include <cstdio>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(instanceLog, "app.sovri.mac.single-instance")

// org.freedesktop.Application as the program answers it: only Activate, since it opens no files
// and offers no actions.
class ApplicationInterface final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationInterface(SingleInstance& owner) : m_owner(owner) {}

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData)
    {
        const QString startupId = platformData.value(QStringLiteral("desktop-startup-id")).toString();
        // Queued: the caller's reply leaves before the windows come up.
        QMetaObject::invokeMethod(&m_owner, [owner = &m_owner, startupId] { emit owner->activated(startupId); },
                                  Qt::QueuedConnection);
    }

private:
    SingleInstance& m_owner;
};

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance()
{
    if (m_ownsName)
        m_bus.interface()->unregisterService(serviceName);
    if (m_interface)
        m_bus.unregisterObject(objectPath);
}

SingleInstance::Claim SingleInstance::claim(const QProcessEnvironment& environment, const QStringList& arguments,
                                            std::chrono::milliseconds activationTimeout)
{
    if (m_interface)
        return m_ownsName ? Claim::primary : Claim::unguarded;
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
        m_interface.reset();
        return Claim::unguarded;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Claim::primary;
    }
    m_bus.unregisterObject(objectPath);
    m_interface.reset();
    if (!reply.isValid()) {
        qCWarning(instanceLog) << "cannot take the name" << serviceName << reply.error().message();
        return Claim::unguarded;
    }
    forward(environment, arguments, activationTimeout);
    return Claim::forwarded;
}

void SingleInstance::forward(const QProcessEnvironment& environment, const QStringList& arguments,
                             std::chrono::milliseconds timeout)
{
    if (arguments.contains(deliveryProbeArgument))
        std::fputs("sovri: Sovri is already running; the delivery probe was not armed\n", stderr);

    QVariantMap platformData;
    if (const QString startupId = environment.value(QStringLiteral("DESKTOP_STARTUP_ID")); !startupId.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), startupId);
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Activate"));
    call << platformData;
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, int(timeout.count()));
    if (answer.type() == QDBusMessage::ErrorMessage)
        qCInfo(instanceLog) << "the running instance did not answer Activate:" << answer.errorName();
}

}  // namespace sovri

#include "SingleInstance.moc"
