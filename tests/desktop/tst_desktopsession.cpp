#include "HeadlessDesktop.h"

#include <QFile>
#include <QTest>

using namespace sovri;

class DesktopSessionTest : public QObject {
    Q_OBJECT

private slots:
    void pulseAudioAnswersWithTheDefaultDevices()
    {
        SOVRI_REQUIRE_DESKTOP();
        HeadlessDesktop* desktop = HeadlessDesktop::current();
        QCOMPARE(qgetenv("PULSE_SERVER"), desktop->pulseServer().toUtf8());
        QString info;
        QCOMPARE(desktop->pactl({QStringLiteral("info")}, &info), 0);
        QVERIFY2(info.contains(QStringLiteral("Default Sink: ") + desktop->sinkName()), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Default Source: ") + desktop->microphones().first().sourceName),
                 qPrintable(info));
        QString sources;
        QCOMPARE(desktop->pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources),
                 0);
        for (const auto& microphone : desktop->microphones()) {
            QVERIFY2(sources.contains(microphone.sourceName), qPrintable(sources));
            QVERIFY(QFile::exists(microphone.fifoPath));
        }
    }

    void aPartThatCannotStartIsReported()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        HeadlessDesktop desktop(HeadlessDesktop::Options{.x11 = true, .atspi = true});
        const bool started = desktop.start();
        qputenv("PATH", path);
        QVERIFY(!started);
        QVERIFY2(desktop.failure().contains(QStringLiteral("X11 (Xvfb) did not start")), qPrintable(desktop.failure()));
        QVERIFY(desktop.failure().contains(QStringLiteral("AT-SPI")));
        QVERIFY(HeadlessDesktop::current() != &desktop);
    }

    void displayWindowManagerAndAccessibilityBusAnswer()
    {
        HeadlessDesktop desktop(
            HeadlessDesktop::Options{.x11 = true, .windowManager = true, .dbus = true, .atspi = true});
        if (!desktop.start())
            QFAIL(qPrintable(desktop.failure()));
        const QStringList environment = desktop.environment();
        QVERIFY(environment.contains(QStringLiteral("DISPLAY=") + desktop.display()));
        QVERIFY(environment.contains(QStringLiteral("QT_QPA_PLATFORM=xcb")));
        QString output;
        QCOMPARE(ChildProcess::run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                                   std::chrono::seconds(5), &output, environment),
                 0);
        QVERIFY2(output.contains(QStringLiteral("window id")), qPrintable(output));
        const QStringList enabled = {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                     QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                     QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.a11y.Status"),
                                     QStringLiteral("string:IsEnabled")};
        QCOMPARE(ChildProcess::run(QStringLiteral("dbus-send"), enabled, std::chrono::seconds(5), &output, environment), 0);
        QVERIFY2(output.contains(QStringLiteral("boolean true")), qPrintable(output));
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + desktop.display().mid(1);
        QVERIFY(QFile::exists(socket));
        desktop.stop();
        QTRY_VERIFY(!QFile::exists(socket));
    }

    void stoppingEndsTheServerByItsPid()
    {
        HeadlessDesktop desktop(HeadlessDesktop::Options{.pulseAudio = true});
        if (!desktop.start())
            QSKIP(qPrintable(desktop.failure()));
        const QString server = desktop.pulseServer();
        QVERIFY(server != HeadlessDesktop::current()->pulseServer());
        QCOMPARE(qgetenv("PULSE_SERVER"), HeadlessDesktop::current()->pulseServer().toUtf8());
        const QStringList info = {QStringLiteral("info")};
        const QStringList environment = {QStringLiteral("PULSE_SERVER=") + server};
        QCOMPARE(ChildProcess::run(QStringLiteral("pactl"), info, std::chrono::seconds(5), nullptr, environment), 0);
        desktop.stop();
        QVERIFY(ChildProcess::run(QStringLiteral("pactl"), info, std::chrono::seconds(5), nullptr, environment) != 0);
        // The shared session is untouched by the second one.
        QCOMPARE(HeadlessDesktop::current()->pactl(info), 0);
    }
};

SOVRI_DESKTOP_TEST_MAIN(DesktopSessionTest, HeadlessDesktop::Options{.pulseAudio = true})
#include "tst_desktopsession.moc"
