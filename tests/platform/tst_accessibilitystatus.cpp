// The kept accessibility answer against a twin of the accessibility bus's status that answers on
// the test's own thread: a blocking call from this thread would wait for its timeout.

#include "HeadlessDesktop.h"
#include "linux/accessibility/AccessibilityPreflight.h"
#include "linux/accessibility/AccessibilityStatus.h"
#include "linux/input/XTestKeystrokePoster.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

using namespace sovri;

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");

// org.a11y.Status as the bus launcher serves it; it counts the readings it answers.
class StatusTwin final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled WRITE setEnabled)

public:
    explicit StatusTwin(QDBusConnection connection) : m_connection(connection) {}

    bool isEnabled() const
    {
        ++reads;
        return m_enabled;
    }
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
        QDBusMessage signal = QDBusMessage::createSignal(busPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.a11y.Status") << QVariantMap{{QStringLiteral("IsEnabled"), enabled}}
               << QStringList();
        m_connection.send(signal);
    }

    mutable int reads = 0;

private:
    QDBusConnection m_connection;
    bool m_enabled = true;
};

}  // namespace

class AccessibilityStatusTest : public QObject {
    Q_OBJECT

private slots:
    // Key presses and pastes read the kept answer; a switch reaches it through the bus's
    // announcement, with no reading asked.
    void pressesAndPastesAskNoBus()
    {
        SOVRI_REQUIRE_DESKTOP();
        QDBusConnection connection =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("accessibility-twin"));
        QVERIFY(connection.isConnected());
        StatusTwin twin(connection);
        QVERIFY(connection.registerObject(busPath, &twin, QDBusConnection::ExportAllProperties));
        QVERIFY(connection.registerService(busService));

        AccessibilityStatus& status = AccessibilityStatus::shared();
        QTRY_VERIFY(status.settled());
        XTestKeystrokePoster poster;
        const int readings = twin.reads;
        QVERIFY(readings >= 1);
        for (int i = 0; i < 20; ++i) {
            QVERIFY(AccessibilityPreflight::authorized());
            QVERIFY(poster.postingAllowed());
        }
        // Whatever was asked meanwhile is answered now.
        QCoreApplication::processEvents();
        QCOMPARE(twin.reads, readings);

        twin.setEnabled(false);
        QTRY_VERIFY(!AccessibilityPreflight::authorized());
        QVERIFY(!poster.postingAllowed());
        twin.setEnabled(true);
        QTRY_VERIFY(poster.postingAllowed());
        QCOMPARE(twin.reads, readings);
        connection.unregisterService(busService);
    }
};

SOVRI_DESKTOP_TEST_MAIN(AccessibilityStatusTest, sovri::HeadlessDesktop::Options{.x11 = true, .dbus = true, .busActivation = false})
#include "tst_accessibilitystatus.moc"
