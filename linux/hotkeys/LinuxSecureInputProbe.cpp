/*
 * Keeps two lock flags up to date from D-Bus and joins them with a password-field callback into
 * one answer, isSecure(). The constructor subscribes to the screensavers on the session bus and
 * looks up the logind session on the system bus; once the session is known, its property changes
 * are followed too. Each subscription is paired with a question for the current state, since a
 * signal tells only of later changes. Signals and replies end in the two setters, which emit
 * changed() only when a flag flips.
 */
#include "linux/hotkeys/LinuxSecureInputProbe.h"

#include "linux/accessibility/AtSpiFocusReader.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

namespace sovri {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

// The freedesktop screensaver and GNOME's, which speak the same two words.
struct ScreenSaver {
    // Serves as the interface name too, both in the GetActive call and in the signal subscription.
    QString service;
    QString path;
};
const ScreenSaver screenSavers[] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver")},
};

}  // namespace

LinuxSecureInputProbe::LinuxSecureInputProbe(std::function<bool()> passwordFieldFocused, QDBusConnection sessionBus,
                                             QDBusConnection systemBus)
    : m_passwordFieldFocused(std::move(passwordFieldFocused)), m_sessionBus(sessionBus), m_systemBus(systemBus)
{
    if (m_sessionBus.isConnected()) {
        // Subscribes before asking, so that a change between the two is not missed. The empty
        // service name takes the signal from whichever sender has this path and interface, and
        // SLOT() finds the slot by its text, so a rename must be made here as well.
        for (const ScreenSaver& saver : screenSavers) {
            m_sessionBus.connect(QString(), saver.path, saver.service, QStringLiteral("ActiveChanged"), this,
                                 SLOT(screenSaverActiveChanged(bool)));
            askScreenSaver(saver.service, saver.path);
        }
    }
    if (m_systemBus.isConnected())
        findSession();
}

LinuxSecureInputProbe::~LinuxSecureInputProbe()
{
    // Waits for a call under way on the worker.
    if (m_followsAccessibleFocus)
        AtSpiFocusReader::setPasswordFieldListener({});
}

// The listener holds a bare pointer to the probe, which stays good because the destructor clears
// it; the flag that tells the destructor to do so is set only here. The listener is in place
// before follow() starts the events.
std::unique_ptr<LinuxSecureInputProbe> LinuxSecureInputProbe::followingAccessibleFocus()
{
    auto probe = std::make_unique<LinuxSecureInputProbe>(&AtSpiFocusReader::passwordFieldFocused);
    probe->m_followsAccessibleFocus = true;
    AtSpiFocusReader::setPasswordFieldListener([self = probe.get()] { emit self->changed(); });
    AtSpiFocusReader::follow();
    return probe;
}

bool LinuxSecureInputProbe::isSecure() const
{
    // While the screen is locked the callback is not called at all; an empty callback counts as no
    // password field.
    return screenLocked() || (m_passwordFieldFocused && m_passwordFieldFocused());
}

void LinuxSecureInputProbe::screenSaverActiveChanged(bool active) { setScreenSaverActive(active); }

void LinuxSecureInputProbe::setScreenSaverActive(bool active)
{
    // The flag is stored before changed() goes out, so a receiver that calls isSecure() at once
    // sees the new state. A repeated value emits nothing.
    if (m_screenSaverActive.exchange(active) != active)
        emit changed();
}

void LinuxSecureInputProbe::setSessionLocked(bool locked)
{
    if (m_sessionLocked.exchange(locked) != locked)
        emit changed();
}

void LinuxSecureInputProbe::askScreenSaver(const QString& service, const QString& path)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
    // The call does not block the constructor. The watcher is a child of the probe, so no reply
    // reaches the lambda after the probe is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_sessionBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<bool> reply = *finished;
        // A screensaver that is not there is not active; a signal that came first wins.
        if (reply.isValid() && reply.value())
            setScreenSaverActive(true);
        finished->deleteLater();
    });
}

// Asks logind for the session of this process. Without a valid answer m_sessionLocked stays false
// and the lock state rests on the screensavers alone.
void LinuxSecureInputProbe::findSession()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"))
        << quint32(::getpid());
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        finished->deleteLater();
        if (!reply.isValid())
            return;  // not in a logind session
        m_sessionPath = reply.value().path();
        m_systemBus.connect(login1, m_sessionPath, properties, QStringLiteral("PropertiesChanged"), this,
                            SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        askLockedHint();
    });
}

// Needs m_sessionPath, so it runs only after findSession() has its reply. A failed reply leaves
// the flag as it was.
void LinuxSecureInputProbe::askLockedHint()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(login1, m_sessionPath, properties, QStringLiteral("Get"))
        << login1Session << QStringLiteral("LockedHint");
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (reply.isValid())
            setSessionLocked(reply.value().variant().toBool());
        finished->deleteLater();
    });
}

void LinuxSecureInputProbe::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                     const QStringList& invalidated)
{
    // The session object may announce properties of other interfaces on the same path.
    if (interface != login1Session)
        return;
    // The signal carries either the new value or just the name of a property that is out of date;
    // in the second case the value has to be fetched.
    if (const auto hint = changed.find(QStringLiteral("LockedHint")); hint != changed.end())
        setSessionLocked(hint->toBool());
    else if (invalidated.contains(QStringLiteral("LockedHint")))
        askLockedHint();
}

}  // namespace sovri
