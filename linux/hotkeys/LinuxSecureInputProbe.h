#pragma once

#include <QDBusConnection>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QDBusPendingCallWatcher;

namespace sovri {

// Whether key input is secure now, for the shortcut monitor: X11 has no such flag, so the screen
// counts as secure while it is locked (the session's screensaver is active, or logind's lock hint
// of this session is set) and while a password field has the focus (asked of the accessibility
// side through `passwordFieldFocused`). The lock state follows the buses' signals; isSecure()
// answers at once from any thread, and changed() says when to ask again, so that nobody polls.
// Lives on the thread that made it.
class LinuxSecureInputProbe final : public QObject {
    Q_OBJECT

public:
    explicit LinuxSecureInputProbe(std::function<bool()> passwordFieldFocused,
                                   QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                                   QDBusConnection systemBus = QDBusConnection::systemBus());
    ~LinuxSecureInputProbe() override;

    // The live probe: the password-field part follows the accessibility worker's focus events.
    static std::unique_ptr<LinuxSecureInputProbe> followingAccessibleFocus();

    bool isSecure() const;
    bool screenLocked() const { return m_screenSaverActive.load() || m_sessionLocked.load(); }

signals:
    // isSecure() may answer otherwise now. Emitted on this object's thread for the lock, and on
    // the accessibility worker for the password field.
    void changed();

private slots:
    void screenSaverActiveChanged(bool active);
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void askScreenSaver(const QString& service, const QString& path);
    void findSession();
    void askLockedHint();
    void setScreenSaverActive(bool active);
    void setSessionLocked(bool locked);

    const std::function<bool()> m_passwordFieldFocused;
    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    QString m_sessionPath;
    std::atomic<bool> m_screenSaverActive = false;
    std::atomic<bool> m_sessionLocked = false;
    bool m_followsAccessibleFocus = false;
};

}  // namespace sovri
