#include "linux/accessibility/AccessibilityStatus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPromise>
#include <QVariant>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <memory>
#include <mutex>
#include <utility>

namespace sovri {

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString isEnabled = QStringLiteral("IsEnabled");
constexpr int callTimeoutMs = 2000;

bool probeXtest()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool present = false;
    if (!xcb_connection_has_error(connection)) {
        const auto* xtest = xcb_get_extension_data(connection, &xcb_test_id);
        present = xtest && xtest->present;
    }
    xcb_disconnect(connection);
    return present;
}

std::mutex sharedLock;
AccessibilityStatus* sharedStatus = nullptr;

void dropShared()
{
    std::lock_guard lock(sharedLock);
    delete std::exchange(sharedStatus, nullptr);
}

}  // namespace

// Lives on the status's thread, where the bus's calls may wait without holding anyone up.
class AccessibilityStatusFollower final : public QObject {
    Q_OBJECT

public:
    explicit AccessibilityStatusFollower(AccessibilityStatus& status) : m_status(status) {}

    void begin()
    {
        m_xtest = probeXtest();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            bus.connect(busService, busPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
            auto* watcher = new QDBusServiceWatcher(
                busService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
                this);
            connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { read(); });
            connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { m_status.store(false, m_xtest); });
        }
        read();
    }

    bool read()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
        call << statusInterface << isEnabled;
        const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs);
        const bool enabled = answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()
            && answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
        m_status.store(enabled, m_xtest);
        return enabled;
    }

    bool enable()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
        call << statusInterface << isEnabled << QVariant::fromValue(QDBusVariant(true));
        QDBusConnection::sessionBus().call(call, QDBus::Block, callTimeoutMs);
        return read();
    }

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        if (interface != statusInterface)
            return;
        if (const auto value = changed.find(isEnabled); value != changed.end())
            m_status.store(value->toBool(), m_xtest);
        else if (invalidated.contains(isEnabled))
            read();
    }

private:
    AccessibilityStatus& m_status;
    bool m_xtest = false;
};

AccessibilityStatus::AccessibilityStatus()
{
    m_thread.setObjectName(QStringLiteral("accessibility-status"));
    m_follower = new AccessibilityStatusFollower(*this);
    m_follower->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_follower, [follower = m_follower] { follower->begin(); }, Qt::QueuedConnection);
}

AccessibilityStatus::~AccessibilityStatus()
{
    // Its bus subscriptions are undone on the thread that made them.
    QMetaObject::invokeMethod(m_follower, [follower = m_follower] { delete follower; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

AccessibilityStatus& AccessibilityStatus::shared()
{
    std::lock_guard lock(sharedLock);
    if (!sharedStatus) {
        sharedStatus = new AccessibilityStatus;
        // Stopped with the application object, whose bus connection it uses.
        if (QCoreApplication::instance())
            qAddPostRoutine(&dropShared);
    }
    return *sharedStatus;
}

namespace {

template<typename Job> QFuture<bool> runOn(QObject* follower, Job job)
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        follower,
        [promise, job] {
            promise->addResult(job());
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

}  // namespace

QFuture<bool> AccessibilityStatus::refresh()
{
    return runOn(m_follower, [follower = m_follower] { return follower->read(); });
}

QFuture<bool> AccessibilityStatus::enable()
{
    return runOn(m_follower, [follower = m_follower] { return follower->enable(); });
}

void AccessibilityStatus::store(bool busEnabled, bool xtestPresent)
{
    const bool same = m_settled && m_busEnabled == busEnabled && m_xtestPresent == xtestPresent;
    m_busEnabled = busEnabled;
    m_xtestPresent = xtestPresent;
    m_settled = true;
    if (!same)
        emit changed(authorized());
}

}  // namespace sovri

#include "AccessibilityStatus.moc"
