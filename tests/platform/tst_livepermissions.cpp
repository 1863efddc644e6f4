#include "HeadlessDesktop.h"
#include "linux/platform/LinuxPermissionService.h"
#include "linux/pulseaudio/PulseAudioHardware.h"

#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sovri;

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
