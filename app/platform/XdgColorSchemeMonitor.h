#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace sovri {

// The desktop's colour-scheme preference, as xdg-desktop-portal publishes it: the setting
// `color-scheme` of the namespace `org.freedesktop.appearance`, read once and then followed
// through SettingChanged. Without a portal, or before it has answered, there is no preference.
class XdgColorSchemeMonitor final : public QObject {
    Q_OBJECT

public:
    // The setting's values: 0 no preference, 1 prefer dark, 2 prefer light.
    enum class Preference { none = 0, dark = 1, light = 2 };
    Q_ENUM(Preference)

    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

    explicit XdgColorSchemeMonitor(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    Preference preference() const { return m_preference; }
    // True once the portal has answered the first read, or failed to.
    bool hasAnswered() const { return m_answered; }

    // A setting's value as a preference: a number inside any depth of variants (Settings.Read
    // wraps its answer in a second variant), anything else or out of range meaning none.
    static Preference preferenceFromValue(const QVariant& value);

signals:
    void preferenceChanged();
    // The first read has been answered (or failed).
    void answered();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void setPreference(Preference preference);

    QDBusConnection m_bus;
    Preference m_preference = Preference::none;
    bool m_answered = false;
};

}  // namespace sovri
