#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace sovri {

// The key caps of a shortcut's display name, in order. Names are words joined by "+" ("Ctrl+Alt+V")
// or runs of modifier symbols ("⌥⌘Page Up"); "Page" followed by "Up" or "Down" is one cap.
QStringList shortcutKeycapLabels(QStringView displayName);

// The same for views: ShortcutKeycapLabels.labels(displayName).
class ShortcutKeycapLabels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    Q_INVOKABLE static QStringList labels(const QString& displayName) { return shortcutKeycapLabels(displayName); }
};

}  // namespace sovri
