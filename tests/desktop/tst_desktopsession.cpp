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

    void partsNotBuiltYetAreReportedAsUnavailable()
    {
        HeadlessDesktop desktop(HeadlessDesktop::Options{.x11 = true, .atspi = true});
        QVERIFY(!desktop.start());
        QVERIFY2(desktop.failure().contains(QStringLiteral("X11 (Xvfb) is not available")), qPrintable(desktop.failure()));
        QVERIFY(desktop.failure().contains(QStringLiteral("AT-SPI")));
        QVERIFY(HeadlessDesktop::current() != &desktop);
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
