/*
 * Reads a tray item's properties over the session bus, flattens its menu into a list and clicks an
 * entry by its label. The requests go through one blocking helper. The menu's object path is
 * looked up from the item each time, and a click uses the ids that an earlier listing returned.
 */
#pragma once

// A tray host's side of the program's tray item: its properties and its menu, read and clicked
// over the session bus as a desktop's panel does.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace sovri::traymenu {

inline const QString itemPath = QStringLiteral("/StatusNotifierItem");
inline const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
inline const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

inline QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // BlockWithGui keeps the event loop turning during the wait, so a service living in this same
    // thread can still answer. After 5000 ms the result is an error message, which callers tell
    // apart by its type.
    return QDBusConnection::sessionBus().call(message, QDBus::BlockWithGui, 5000);
}

inline QVariant itemProperty(const QString& service, const QString& name)
{
    const QDBusMessage reply = call(service, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {itemInterface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get returns its value inside a variant, so one layer is taken off here.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

struct MenuItem {
    int id = 0;
    QString label;
};

// (ia{sv}av): an item, its properties and its children; separators have no label.
inline void collectItems(const QDBusArgument& argument, QList<MenuItem>& items)
{
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    // Reading consumes the argument, so the order must follow the signature: id, properties, then
    // the array of children.
    argument >> id >> properties;
    const bool labelled = properties.value(QStringLiteral("type")).toString() != QLatin1String("separator")
                          && properties.contains(QStringLiteral("label"));
    if (labelled)
        items << MenuItem{id, properties.value(QStringLiteral("label")).toString()};
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // Each child is a variant around another such structure. The recursion appends a parent
        // before its children, so submenu entries land in the same flat list, depth first.
        collectItems(child.variant().value<QDBusArgument>(), items);
    }
    argument.endArray();
    argument.endStructure();
}

inline QList<MenuItem> menuItems(const QString& service)
{
    const QString menu = itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    // Asks from the root item 0, to unlimited depth (-1), with an empty name list for all
    // properties. The reply holds a revision and then the layout, hence the check for two
    // arguments below.
    const QDBusMessage reply = call(service, menu, menuInterface, QStringLiteral("GetLayout"),
                                    {0, -1, QStringList()});
    QList<MenuItem> items;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        collectItems(reply.arguments().at(1).value<QDBusArgument>(), items);
    return items;
}

inline QStringList labels(const QList<MenuItem>& items)
{
    QStringList result;
    for (const MenuItem& item : items)
        result << item.label;
    return result;
}

// Clicks the first item with this label, so a duplicate further down is out of reach. False means
// that no item matched or that the call failed.
inline bool clickMenuItem(const QString& service, const QList<MenuItem>& items, const QString& label)
{
    const QString menu = itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    for (const MenuItem& item : items) {
        if (item.label == label) {
            const QDBusMessage reply = call(service, menu, menuInterface, QStringLiteral("Event"),
                                            {item.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            return reply.type() == QDBusMessage::ReplyMessage;
        }
    }
    return false;
}

}  // namespace sovri::traymenu
