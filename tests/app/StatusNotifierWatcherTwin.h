#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>
#include <mutex>

namespace sovri {

// The watcher's object: a host is registered, and the items that register are kept.
class StatusNotifierWatcherObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        const std::lock_guard lock(m_mutex);
        return m_items;
    }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& item)
    {
        // An item names its object path or its bus name; either way it lives on the caller's name.
        const QString entry = item.startsWith(u'/') ? message().service() + item : item;
        const std::lock_guard lock(m_mutex);
        if (!m_items.contains(entry))
            m_items.append(entry);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable std::mutex m_mutex;
    QStringList m_items;
};

// A tray host as far as Qt asks for one: org.kde.StatusNotifierWatcher on the session bus. It is
// served from a thread of its own on a connection of its own, so that a program in this very
// process may call it while the test thread waits.
class StatusNotifierWatcherTwin {
public:
    static inline const QString serviceName = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString path = QStringLiteral("/StatusNotifierWatcher");

    StatusNotifierWatcherTwin()
    {
        m_thread.start();
        m_object->moveToThread(&m_thread);
        m_bus.registerObject(path, m_object.get(),
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties);
        m_bus.registerService(serviceName);
    }
    ~StatusNotifierWatcherTwin()
    {
        m_bus.unregisterService(serviceName);
        m_bus.unregisterObject(path);
        m_thread.quit();
        m_thread.wait();
        m_object.reset();
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    StatusNotifierWatcherTwin(const StatusNotifierWatcherTwin&) = delete;
    StatusNotifierWatcherTwin& operator=(const StatusNotifierWatcherTwin&) = delete;

    // The items registered so far, as "<bus name><object path>" or a bus name alone.
    QStringList items() const { return m_object->items(); }

private:
    QThread m_thread;
    std::unique_ptr<StatusNotifierWatcherObject> m_object = std::make_unique<StatusNotifierWatcherObject>();
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host-twin"));
};

}  // namespace sovri
