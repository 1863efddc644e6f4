#include "linux/accessibility/AccessibilityPreflight.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace sovri {

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");

}  // namespace

bool AccessibilityPreflight::authorized()
{
    return xtestPresent() && accessibilityBusEnabled();
}

bool AccessibilityPreflight::xtestPresent()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool present = false;
    if (!xcb_connection_has_error(connection)) {
        const auto* xtest = xcb_get_extension_data(connection, &xcb_test_id);
        present = xtest && xtest->present;
    }
    xcb_disconnect(connection);
    return present;
}

bool AccessibilityPreflight::accessibilityBusEnabled()
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
    call << statusInterface << QStringLiteral("IsEnabled");
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return false;
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool AccessibilityPreflight::enableAccessibilityBus()
{
    QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
    call << statusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    return accessibilityBusEnabled();
}

}  // namespace sovri
