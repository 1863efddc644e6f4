/*
 * Reads the desktop's colour-scheme setting once, without blocking, and then follows its changes.
 * The first reply and each later signal pass through the same conversion and end in
 * setPreference(), which tells listeners only of a real change. Replies and signals come through
 * the event loop, so right after construction on a working bus the preference is still none.
 */
#include "app/platform/XdgColorSchemeMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(appearanceLog, "app.sovri.mac.appearance")

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

}  // namespace

XdgColorSchemeMonitor::XdgColorSchemeMonitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        // No answered() comes in this case, and nobody could be connected to it yet; a user of
        // this class has to ask hasAnswered() before waiting for the signal.
        m_answered = true;
        return;
    }
    // Subscribed before the read, so that a change between the two is not lost. QtDBus finds the
    // slot's parameter types by name, and a process that has not used QDBusVariant yet has no
    // such name: the subscription would fail, silently.
    qRegisterMetaType<QDBusVariant>();
    // A failure here costs only the later changes; the first read is still sent.
    if (!m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QString, QString, QDBusVariant))))
        qCWarning(appearanceLog) << "cannot follow the desktop portal's setting changes";
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // Owned by the monitor, so the handler cannot run after the monitor is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setPreference(preferenceFromValue(reply.arguments().constFirst()));
        else
            qCInfo(appearanceLog) << "no colour scheme from the desktop portal:" << reply.errorName();
        // Set after the preference: a listener to preferenceChanged() during the first read still
        // sees hasAnswered() false. A failed read leaves the preference as it was.
        m_answered = true;
        emit answered();
    });
}

XdgColorSchemeMonitor::Preference XdgColorSchemeMonitor::preferenceFromValue(const QVariant& value)
{
    // A uint 1 inside two variants is unwrapped twice and gives dark. A value still wrapped after
    // eight rounds is not a number and gives none.
    QVariant inner = value;
    // Bounded: a peer could nest variants without end.
    for (int depth = 0; depth < 8 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    bool isNumber = false;
    const uint number = inner.toUInt(&isNumber);
    // toUInt() would also convert the text "1", so strings are turned away by their type.
    if (!isNumber || inner.metaType() == QMetaType::fromType<QString>())
        return Preference::none;
    switch (number) {
    case 1: return Preference::dark;
    case 2: return Preference::light;
    default: return Preference::none;
    }
}

void XdgColorSchemeMonitor::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    // The portal announces changes of all its settings through this one signal.
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    setPreference(preferenceFromValue(QVariant::fromValue(value)));
}

void XdgColorSchemeMonitor::setPreference(Preference preference)
{
    // A first answer of 0 equals the initial none, so it brings answered() without
    // preferenceChanged().
    if (preference == m_preference)
        return;
    m_preference = preference;
    emit preferenceChanged();
}

}  // namespace sovri
