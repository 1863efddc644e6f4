/*
 * Recognises a delivery probe request on the command line and waits for the D-Bus signal that
 * triggers it. Parsing joins a fixed prefix and the caller's token into a notification name; an
 * observer built with that name calls back only for signals carrying it. The observer's lifetime
 * is the subscription's lifetime.
 */
#include "app/session/DeliveryProbe.h"

#include <QRegularExpression>

namespace sovri {

namespace {

const QString probeText = QStringLiteral("Sovri delivery probe 7F3C2A");
const QString namePrefix = QStringLiteral("app.sovri.mac.delivery-probe.");

// QUuid::fromString would also take braces and ignore what follows the 36th character.
bool isStandardUuid(const QString& token)
{
    // \z, unlike $, also refuses a trailing newline.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return form.match(token).hasMatch();
}

}  // namespace

std::optional<DeliveryProbeRequest> deliveryProbeRequest(const QStringList& arguments)
{
    const qsizetype flagAt = arguments.indexOf(DeliveryProbeRequest::flag);
    // A flag in last place has no token after it.
    if (flagAt < 0 || flagAt + 1 >= arguments.size())
        return std::nullopt;
    const QString& token = arguments.at(flagAt + 1);
    if (!isStandardUuid(token))
        return std::nullopt;
    return DeliveryProbeRequest{probeText, namePrefix + token};
}

DeliveryProbeObserver::DeliveryProbeObserver(QString notificationName, std::function<void()> arrived,
                                             QDBusConnection bus)
    : m_notificationName(std::move(notificationName)), m_arrived(std::move(arrived)), m_bus(std::move(bus))
{
    // The empty service name accepts any sender. Without a connection nothing is registered, and
    // the destructor then has nothing to undo.
    m_registered = m_bus.isConnected()
        && m_bus.connect(QString(), DeliveryProbeRequest::objectPath, DeliveryProbeRequest::interface,
                         DeliveryProbeRequest::member, this, SLOT(deliver(QString)));
}

DeliveryProbeObserver::~DeliveryProbeObserver()
{
    if (m_registered)
        m_bus.disconnect(QString(), DeliveryProbeRequest::objectPath, DeliveryProbeRequest::interface,
                         DeliveryProbeRequest::member, this, SLOT(deliver(QString)));
}

void DeliveryProbeObserver::deliver(const QString& name)
{
    // Signals meant for other tokens arrive here too, hence the comparison.
    if (name == m_notificationName && m_arrived)
        m_arrived();
}

}  // namespace sovri
