/*
 * Answers color scheme queries on the session bus in the portal's place and announces changes to
 * them. Construction exports the object and then claims the name. From there Read and the change
 * signal draw on one stored scheme, which a test moves while the monitor listens.
 */
#pragma once

#include "app/platform/XdgColorSchemeMonitor.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace sovri {

// The desktop portal's Settings as Debian 12's xdg-desktop-portal answers them: Read wraps the
// value in a second variant. Served on a connection of its own, under the portal's name.
class PortalTwin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit PortalTwin(uint scheme) : m_scheme(scheme)
    {
        m_bus.registerObject(XdgColorSchemeMonitor::portalPath, this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals);
        // Claimed after the object is exported, so a client that sees the name appear can already
        // call Read.
        m_bus.registerService(XdgColorSchemeMonitor::portalService);
    }
    ~PortalTwin() override
    {
        m_bus.unregisterService(XdgColorSchemeMonitor::portalService);
        m_bus.unregisterObject(XdgColorSchemeMonitor::portalPath);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    void change(uint scheme)
    {
        // Stored before the signal, so a Read made in answer to it gets the new scheme.
        m_scheme = scheme;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(scheme));
    }
    void changeOther()
    {
        // Same key, foreign namespace: a listener that compares only the key would take this 1 for
        // the scheme, which stays unchanged here.
        emit SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"),
                            QDBusVariant(1u));
    }

public slots:
    Q_SCRIPTABLE QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != u"org.freedesktop.appearance" || key != u"color-scheme") {
            // The error is the reply; the empty value returned next is not sent.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
    }

signals:
    Q_SCRIPTABLE void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-twin"));
    uint m_scheme;
};

}  // namespace sovri
