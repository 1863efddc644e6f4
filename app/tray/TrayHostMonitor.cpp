/*
 * Tracks whether a tray can show the icon, from two sources joined in isAvailable: a
 * StatusNotifier host on the session bus and an XEmbed tray on X11. start subscribes to host
 * registrations and asks both; later registrations of the watcher service ask the bus again, and
 * its loss clears that flag. Answers arrive asynchronously, and availabilityChanged is emitted
 * only when the joined result changes.
 */
#include "app/tray/TrayHostMonitor.h"

#include "linux/desktop/X11SystemTray.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(trayHostLog, "app.sovri.mac.tray")

const QString itemWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

}  // namespace

// m_bus is declared before m_watcher, so it is already initialised when the watcher is built from
// it.
TrayHostMonitor::TrayHostMonitor(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)),
      m_watcher(watcherService, m_bus,
                QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostMonitor::askWatcher);
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Raising the count makes an answer still on its way stale; otherwise it could report a
        // host after the watcher has gone.
        ++m_question;
        setStatusNotifierHost(false);
    });
}

void TrayHostMonitor::start()
{
    if (m_bus.isConnected()) {
        // A host (the panel) may register with a watcher that was there before it.
        m_bus.connect(watcherService, watcherPath, itemWatcherInterface, QStringLiteral("StatusNotifierHostRegistered"),
                      this, SLOT(askWatcher()));
        askWatcher();
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        askEmbedTray(this);
}

void TrayHostMonitor::askWatcher()
{
    if (!m_bus.isConnected())
        return;
    // If question 1 is open when question 2 goes out, answer 1 finds m_question at 2 and is
    // dropped.
    const quint64 question = ++m_question;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << itemWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, question](QDBusPendingCallWatcher* answered) {
        // Done before the stale check, so that dropped answers are freed as well.
        answered->deleteLater();
        if (question != m_question)
            return;
        const QDBusMessage reply = answered->reply();
        // Get wraps the value in a variant, hence the unwrapping. An error reply or an empty one
        // counts as no host.
        const bool registered = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
        setStatusNotifierHost(registered);
    });
}

void TrayHostMonitor::setStatusNotifierHost(bool registered)
{
    if (registered == m_statusNotifierHost)
        return;
    const bool before = isAvailable();
    m_statusNotifierHost = registered;
    qCInfo(trayHostLog) << (registered ? "a StatusNotifier host is there" : "the StatusNotifier host is gone");
    if (isAvailable() != before)
        emit availabilityChanged();
}

// Static and given a QPointer, because the monitor may be destroyed while the coroutine waits;
// self is tested before any member is touched.
QCoro::Task<> TrayHostMonitor::askEmbedTray(QPointer<TrayHostMonitor> self)
{
    QFuture<bool> asking = X11SystemTray::isRunning();
    const bool running = co_await asking;
    if (!self || !running || self->m_embedTray)
        co_return;
    const bool before = self->isAvailable();
    self->m_embedTray = true;
    qCInfo(trayHostLog) << "an XEmbed tray is there";
    if (self->isAvailable() != before)
        emit self->availabilityChanged();
}

}  // namespace sovri
