#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace sovri {

// The stand-in of an application without an icon: a colour from a hash of its name's UTF-8 bytes
// and its first user-perceived character, upper-cased.
QColor appIconPlaceholderColor(const QString& name);
QString appIconPlaceholderInitial(const QString& name);

class AppIconPlaceholder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    Q_INVOKABLE static QColor color(const QString& name) { return appIconPlaceholderColor(name); }
    Q_INVOKABLE static QString initial(const QString& name) { return appIconPlaceholderInitial(name); }
};

}  // namespace sovri
