/*
 * Starts headless desktop sessions from real programs and checks that they answer, report their
 * failures and leave nothing behind. The program's main holds one shared session with PulseAudio,
 * reached through HeadlessDesktop::current(); cases that need other parts, or that stop a session,
 * build their own. Clients such as pactl, xprop and dbus-send get the address of a private session
 * through the environment passed to them. Two cases change PATH for the whole process and put it
 * back before their first check on the outcome. Whether processes are gone is read from /proc.
 */
#include "HeadlessDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>

using namespace sovri;

namespace {

// Running, as opposed to gone or a zombie that nobody reaped yet.
bool isAlive(qint64 pid)
{
    // The file vanishes with the process, so a failed open means gone. A process that ends between
    // open and read leaves an empty line, which also counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line looks like "42 (sh) S 1 ...", with the state two places after the bracket. The name
    // itself may contain brackets and spaces, so the last one is searched: in "42 (a) b) S 1" the
    // first would give the wrong letter.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z' && line.at(end + 2) != 'X';
}

// The live processes of this user whose command line or environment names `text`, as
// "pid: command line".
QStringList processesNaming(const QString& text)
{
    // Compared as raw bytes, the form in which /proc gives command lines and environments.
    const QByteArray needle = text.toLocal8Bit();
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        // Skips entries such as "self" that are not process numbers, and this program itself,
        // whose own command line or variables might name the text.
        if (!isNumber || pid == QCoreApplication::applicationPid() || !isAlive(pid))
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // A file that cannot be opened, such as the environment of another user's process, counts
        // as empty and does not stop the search.
        const QByteArray command = commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll() : QByteArray();
        const QByteArray variables = environment.open(QIODevice::ReadOnly) ? environment.readAll() : QByteArray();
        // Arguments are separated by null bytes, which become spaces for the message only. The
        // command goes in with the second arg(), so a "%1" inside it is not taken for a
        // placeholder.
        if (command.contains(needle) || variables.contains(needle))
            found << QStringLiteral("%1: %2").arg(pid).arg(QString::fromLocal8Bit(QByteArray(command).replace('\0', ' ')));
    }
    return found;
}

}  // namespace

class DesktopSessionTest : public QObject {
    Q_OBJECT

private slots:
    // Asks the shared server through pactl: its defaults have to be the session's sink and its
    // first microphone, and each microphone needs both a source and a FIFO on disk.
    void pulseAudioAnswersWithTheDefaultDevices()
    {
        SOVRI_REQUIRE_DESKTOP();
        HeadlessDesktop* desktop = HeadlessDesktop::current();
        // The session's address has to be in this process's own environment too, since code under
        // test finds the server there.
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
        // PATH belongs to the whole process. It is put back right after start(), because a failing
        // check returns from the function and would leave the later cases without their programs.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        HeadlessDesktop desktop(HeadlessDesktop::Options{.x11 = true, .atspi = true});
        const bool started = desktop.start();
        qputenv("PATH", path);
        QVERIFY(!started);
        QVERIFY2(desktop.failure().contains(QStringLiteral("X11 (Xvfb) did not start")), qPrintable(desktop.failure()));
        QVERIFY2(desktop.failure().contains(QStringLiteral("cannot run Xvfb")), qPrintable(desktop.failure()));
        // AT-SPI has to be named as well, so the first failure does not hide the other part.
        QVERIFY(desktop.failure().contains(QStringLiteral("AT-SPI")));
        // A session that failed to start must not take the place of the shared one.
        QVERIFY(HeadlessDesktop::current() != &desktop);
    }

    // openbox that cannot open the display is explained by what the X server said.
    void aFailingPartIsReportedWithTheOutputOfThePartsBeforeIt()
    {
        // Holds a script named openbox that always fails. Its folder goes in front of PATH, so it
        // is found before a real openbox while Xvfb is still found behind it.
        QTemporaryDir programs;
        QVERIFY(programs.isValid());
        QFile fake(programs.filePath(QStringLiteral("openbox")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\necho 'stand-in window manager gives up' >&2\nexit 3\n");
        // Writes the buffered script out to disk; until then the file could still be empty when
        // the session runs it.
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", programs.path().toUtf8() + ':' + path);
        HeadlessDesktop desktop(HeadlessDesktop::Options{.x11 = true, .windowManager = true});
        const bool started = desktop.start();
        qputenv("PATH", path);
        QVERIFY(!started);
        // The text has to begin with the part that failed and its first attempt, then give the
        // last attempt, the script's own words, and the logs of both programs.
        const QString failure = desktop.failure();
        // Started again after each exit, three times in all.
        QVERIFY2(failure.startsWith(QStringLiteral("the window manager did not start: attempt 1 exited with status 3")),
                 qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("attempt 3 exited with status 3")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("stand-in window manager gives up")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("output of X11 (Xvfb) (") + desktop.folder()
                                  + QStringLiteral("/xvfb.log)")),
                 qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("output of the window manager")), qPrintable(failure));
    }

    // A helper that exited by itself may have left a child in its group (at-spi-bus-launcher its
    // bus): stopping it ends that too.
    void stoppingEndsWhatAnExitedProgramLeftInItsGroup()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pidFile = folder.filePath(QStringLiteral("left.pid"));
        ChildProcess program;
        QString error;
        // The shell puts sleep in the background, writes its number to the file and exits. The
        // sleep stays in the shell's process group, which is all that still links it to the
        // program.
        QVERIFY2(program.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $! > ") + pidFile},
                               {}, folder.filePath(QStringLiteral("sh.log")), &error),
                 qPrintable(error));
        // The number is written before the shell exits, so after this wait the file is complete.
        QTRY_VERIFY(!program.isRunning());
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 left = file.readAll().trimmed().toLongLong();
        // A number that does not parse gives 0, and kill() with 0 would signal this test's own
        // process group. The guard below is therefore set up only after this check.
        QVERIFY(left > 0);
        const auto killLeftover = qScopeGuard([left] {
            if (isAlive(left))
                ::kill(pid_t(left), SIGKILL);
        });
        // Without this, the last check would also pass for a sleep that had ended together with
        // its shell.
        QVERIFY(isAlive(left));
        // The program itself is already gone, so stop() must not return early: it still has to
        // signal the group.
        program.stop();
        QTRY_VERIFY(!isAlive(left));
    }

    // Test programs that ctest starts together each get a display of their own.
    void sessionsStartedAtOnceGetADisplayEach()
    {
        // Declared before the latches and threads, so the sessions are destroyed after every
        // thread that uses them has been joined.
        std::vector<std::unique_ptr<HeadlessDesktop>> desktops;
        for (int i = 0; i < 8; ++i)
            desktops.push_back(std::make_unique<HeadlessDesktop>(HeadlessDesktop::Options{.x11 = true}));
        // Each starter thread lives until the checks are done: a child's death signal follows the
        // thread that started it.
        std::vector<char> started(desktops.size(), false);
        std::latch allStarted(std::ptrdiff_t(desktops.size()));
        std::latch checked(1);
        std::vector<std::thread> starters;
        for (std::size_t i = 0; i < desktops.size(); ++i)
            starters.emplace_back([&, i] {
                // Written before the count-down. The main thread reads it only after waiting on
                // that latch, so no lock is needed. A failed start counts down as well and cannot
                // leave the main thread waiting.
                started[i] = desktops[i]->start();
                allStarted.count_down();
                checked.wait();
                desktops[i]->stop();
            });
        // Runs on every way out, also when a check fails. Otherwise the starters would wait
        // forever on the second latch, and destroying a thread that was not joined ends the
        // program.
        const auto release = qScopeGuard([&] {
            checked.count_down();
            for (std::thread& starter : starters)
                starter.join();
        });
        allStarted.wait();
        QSet<QString> displays;
        for (std::size_t i = 0; i < desktops.size(); ++i) {
            QVERIFY2(started[i], qPrintable(desktops[i]->failure()));
            displays.insert(desktops[i]->display());
            QString output;
            // A display name alone proves little, so a client connects to each one. The limit is
            // generous because eight servers have just started at once.
            QCOMPARE(ChildProcess::run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_XKB_RULES_NAMES")},
                                       std::chrono::seconds(20), &output, desktops[i]->environment()),
                     0);
        }
        // A set drops duplicates: two sessions sharing a display would leave seven entries for
        // eight desktops.
        QCOMPARE(displays.size(), qsizetype(desktops.size()));
    }

    // Asks each part through a client of its own: xprop for the window manager, dbus-send for
    // accessibility. After the stop, the display's socket has to go.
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
        // A window manager sets this property on the root window. The text is checked because
        // xprop can succeed without finding the property.
        QVERIFY2(output.contains(QStringLiteral("window id")), qPrintable(output));
        const QStringList enabled = {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                     QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                     QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.a11y.Status"),
                                     QStringLiteral("string:IsEnabled")};
        QCOMPARE(ChildProcess::run(QStringLiteral("dbus-send"), enabled, std::chrono::seconds(5), &output, environment), 0);
        QVERIFY2(output.contains(QStringLiteral("boolean true")), qPrintable(output));
        // Drops the colon from the display: ":7" belongs to the socket X7.
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + desktop.display().mid(1);
        QVERIFY(QFile::exists(socket));
        desktop.stop();
        QTRY_VERIFY(!QFile::exists(socket));
    }

    // The names are listed in sorted order, as the case sorts the reply before comparing. The bus
    // lists its own name in both rows.
    void theSessionBusStartsOnlyItsOwnServices_data()
    {
        QTest::addColumn<bool>("busActivation");
        QTest::addColumn<QStringList>("activatable");
        const QString bus = QStringLiteral("org.freedesktop.DBus");
        QTest::newRow("activation") << true << QStringList{QStringLiteral("org.a11y.Bus"), bus};
        QTest::newRow("no activation") << false << QStringList{bus};
    }

    // Nothing installed on the machine starts on the session's bus: a desktop portal would take the
    // name that a test serves with a twin, and a keyring would open the user's keyrings.
    void theSessionBusStartsOnlyItsOwnServices()
    {
        QFETCH(bool, busActivation);
        QFETCH(QStringList, activatable);
        HeadlessDesktop desktop(HeadlessDesktop::Options{.dbus = true, .busActivation = busActivation});
        if (!desktop.start())
            QFAIL(qPrintable(desktop.failure()));
        // Option --print-reply makes dbus-send wait for the answer and exit with an error if the
        // call fails, so the return value tells how the call went.
        const auto send = [&](const QString& destination, const QStringList& call, QString* output) {
            return ChildProcess::run(QStringLiteral("dbus-send"),
                                     QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                 QStringLiteral("--dest=") + destination}
                                         + call,
                                     std::chrono::seconds(20), output, desktop.environment());
        };
        QString output;
        QCOMPARE(send(QStringLiteral("org.freedesktop.DBus"),
                      {QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.ListActivatableNames")},
                      &output),
                 0);
        QStringList names;
        // Each name stands on a line such as: string "org.a11y.Bus". Splitting at the quotes makes
        // the name section 1.
        for (const QString& line : output.split(u'\n'))
            if (line.trimmed().startsWith(QLatin1String("string \"")))
                names << line.trimmed().section(u'"', 1, 1);
        names.sort();
        QCOMPARE(names, activatable);

        // The portal the program reads its colour scheme from, installed by the bootstrap.
        QVERIFY(send(QStringLiteral("org.freedesktop.portal.Desktop"),
                     {QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings.Read"),
                      QStringLiteral("string:org.freedesktop.appearance"), QStringLiteral("string:color-scheme")},
                     &output)
                != 0);
        // A timeout would give a failing status too. This error name shows that nobody owns the
        // portal's name and that the bus could not start an owner.
        QVERIFY2(output.contains(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")), qPrintable(output));
    }

    // Runs a second server beside the shared one, so that stopping it by mistake through the
    // shared address would be noticed.
    void stoppingEndsTheServerByItsPid()
    {
        HeadlessDesktop desktop(HeadlessDesktop::Options{.pulseAudio = true});
        if (!desktop.start())
            QSKIP(qPrintable(desktop.failure()));
        const QString server = desktop.pulseServer();
        QVERIFY(server != HeadlessDesktop::current()->pulseServer());
        // Starting the second session must leave this variable alone, or the remaining cases would
        // talk to a server that is about to stop.
        QCOMPARE(qgetenv("PULSE_SERVER"), HeadlessDesktop::current()->pulseServer().toUtf8());
        const QStringList info = {QStringLiteral("info")};
        const QStringList environment = {QStringLiteral("PULSE_SERVER=") + server};
        // Succeeds first, so that the failure after the stop means the server ended and not that
        // the address was wrong.
        QCOMPARE(ChildProcess::run(QStringLiteral("pactl"), info, std::chrono::seconds(5), nullptr, environment), 0);
        desktop.stop();
        // Checked once, without retries: stop() may return only when the server no longer answers.
        QVERIFY(ChildProcess::run(QStringLiteral("pactl"), info, std::chrono::seconds(5), nullptr, environment) != 0);
        // The shared session is untouched by the second one.
        QCOMPARE(HeadlessDesktop::current()->pactl(info), 0);
    }

    // A program that aborts runs no destructor, and the parent-death signal ends only its own
    // children: the bus daemon that the AT-SPI launcher started lived on. Nothing that names the
    // session's folder (in its command line or its environment) is left.
    void anAbortedProgramLeavesNothingOfItsSession()
    {
        QProcess program;
        // Keeps error output out of standard output, which is read below as the folder's path.
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(SOVRI_ABORTING_SESSION));
        QVERIFY(program.waitForFinished(120000));
        const QString folder = QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed();
        // Status 2 is how the program reports that its session did not start. There is nothing to
        // clean up then, so the case is skipped with the program's own message.
        if (program.exitStatus() == QProcess::NormalExit && program.exitCode() == 2)
            QSKIP(qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
        // The abort has to be what ended it: after a normal exit the destructor would have tidied
        // up and the case would prove nothing.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        // Has to come before the removal is set up: with an empty path, QDir means the current
        // folder, and that would be deleted. An empty text would also match every process.
        QVERIFY(folder.startsWith(QDir::tempPath() + QStringLiteral("/sovri-desktop-")));
        // The folder stayed behind too; it goes once nothing uses it.
        const auto removeFolder = qScopeGuard([&] { QDir(folder).removeRecursively(); });
        // The processes end through signals and need some time, so the search repeats for up to 30
        // seconds. On failure the message lists those still running.
        QTRY_VERIFY2_WITH_TIMEOUT(processesNaming(folder).isEmpty(), qPrintable(processesNaming(folder).join(u'\n')),
                                  30000);
    }
};

// The shared session has sound only. Cases about displays, buses or window managers start these in
// sessions of their own.
SOVRI_DESKTOP_TEST_MAIN(DesktopSessionTest, HeadlessDesktop::Options{.pulseAudio = true})
#include "tst_desktopsession.moc"
