#include "HeadlessDesktop.h"
#include "linux/accessibility/AccessibilityPreflight.h"
#include "linux/accessibility/AccessibilityStatus.h"
#include "linux/platform/LinuxPermissionService.h"
#include "linux/pulseaudio/PulseAudioHardware.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sovri;

namespace {

// The session's accessibility switch, asked and set here as another program would.
QDBusMessage statusCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), method)
        << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
}

bool setSwitch(bool on)
{
    QDBusMessage call = statusCall(QStringLiteral("Set"));
    call << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

bool readSwitch()
{
    const QDBusMessage answer = QDBusConnection::sessionBus().call(statusCall(QStringLiteral("Get")));
    return !answer.arguments().isEmpty() && answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

}  // namespace

// The live answers against the session's own sound server and accessibility bus.
class LivePermissionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_markers;

private slots:
    void theSessionsMicrophonesAndAccessibilityAreGranted()
    {
        SOVRI_REQUIRE_DESKTOP();
        PulseAudioHardware hardware(m_markers.path());
        LinuxPermissionService service = LinuxPermissionService::live(hardware);
        QVERIFY(QCoro::waitFor(service.microphoneAuthorized()));
        QVERIFY(QCoro::waitFor(service.requestMicrophone()));
        // The first reading of the switch is made off this thread.
        QTRY_VERIFY(service.accessibilityAuthorized(false));
    }

    // The kept answer follows the switch as the bus announces it, with a change signal each time.
    void theKeptAnswerFollowsTheSwitch()
    {
        SOVRI_REQUIRE_DESKTOP();
        AccessibilityStatus& status = AccessibilityStatus::shared();
        QTRY_VERIFY(status.settled());
        QVERIFY(status.authorized());
        QList<bool> changes;
        const QObject receiver;  // on this thread, disconnected when it goes
        connect(&status, &AccessibilityStatus::changed, &receiver, [&](bool authorized) { changes.append(authorized); });

        QVERIFY(setSwitch(false));
        QTRY_COMPARE(changes, QList<bool>{false});
        QVERIFY(!status.busEnabled());
        QVERIFY(!AccessibilityPreflight::authorized());
        QVERIFY(status.xtestPresent());

        QVERIFY(setSwitch(true));
        QTRY_COMPARE(changes, (QList<bool>{false, true}));
        QVERIFY(AccessibilityPreflight::authorized());
    }

    // Off, as on most desktops at login: asked for, accessibility is switched on and read back, and
    // the request answers yes (the plain check answered no before it took).
    void aRequestSwitchesItOnAndReadsItBack()
    {
        SOVRI_REQUIRE_DESKTOP();
        AccessibilityStatus& status = AccessibilityStatus::shared();
        QVERIFY(setSwitch(false));
        QTRY_VERIFY(!status.busEnabled());
        PulseAudioHardware hardware(m_markers.path());
        LinuxPermissionService service = LinuxPermissionService::live(hardware);
        QVERIFY(!service.accessibilityAuthorized(false));

        QVERIFY(QCoro::waitFor(service.requestAccessibility()));
        QVERIFY(readSwitch());
        QVERIFY(service.accessibilityAuthorized(false));
    }

    void noSoundServerMeansNoMicrophone()
    {
        SOVRI_REQUIRE_DESKTOP();
        const QByteArray server = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/sovri-pulse");
        {
            PulseAudioHardware hardware(m_markers.path());
            LinuxPermissionService service = LinuxPermissionService::live(hardware);
            QVERIFY(!QCoro::waitFor(service.microphoneAuthorized()));
        }
        qputenv("PULSE_SERVER", server);
    }
};

SOVRI_DESKTOP_TEST_MAIN(LivePermissionsTest, sovri::HeadlessDesktop::Options{.pulseAudio = true, .x11 = true, .dbus = true, .atspi = true})
#include "tst_livepermissions.moc"
