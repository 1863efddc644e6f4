/*
 * Runs whole sessions on fixture and fallback dependencies in a process cut off from the desktop,
 * and checks what they expose and what they leave behind. main() redirects the environment first,
 * then creates the application, then runs the tests, which reach the private folders through a
 * global pointer. Two tests look for files, and one of them also for threads, that a session
 * should not have created. The table of presentations feeds fixture variables to a session and
 * compares its properties as text.
 */
#include "tests/support/Settle.h"
#include "app/dependencies/AppDependencies.h"
#include "app/session/AppSession.h"
#include "linux/panels/FloatingPanelController.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sovri;

namespace {

// The temporary home and XDG folders of this program, made before the application object so that
// nothing of the machine's own can be reached; DISPLAY, the buses and the sound server are unset.
struct PrivateHome {
    // Deletes the whole tree when the object goes, so it has to outlive every session and the
    // application.
    QTemporaryDir root;
    // The folders searched by leftovers(). The root is not among them, so the six folders
    // themselves do not count as findings.
    QStringList folders;

    PrivateHome()
    {
        const char* const names[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                     "XDG_RUNTIME_DIR"};
        for (const char* name : names) {
            // Each variable gets its own folder under the root, for example XDG_DATA_HOME becomes
            // xdg_data_home.
            const QString folder = root.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            // XDG_RUNTIME_DIR has to be accessible to its owner alone, and Qt complains about
            // other permissions. The same mode does no harm to the rest.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, QFile::encodeName(folder));
            folders.append(folder);
        }
        // SOVRI_FIXTURE_MODE is cleared too, so that a value from the calling shell cannot switch
        // it on for the fallback session. The tests that want it add it to their own copy of the
        // environment.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                                 "PULSE_SERVER", "AT_SPI_BUS_ADDRESS", "SOVRI_FIXTURE_MODE"})
            qunsetenv(name);
        // Leaving this unset is not enough: D-Bus libraries then fall back to the well-known
        // system socket. A path on which nothing listens makes the connection fail instead.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(root.filePath(QStringLiteral("no-bus"))));
        // The offscreen platform needs no display server, and the software backend below needs no
        // graphics driver. Both are read while Qt starts up, so they must be set before the
        // application object exists.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }

    // Whatever anything left below the folders.
    QStringList leftovers() const
    {
        QStringList found;
        for (const QString& folder : folders) {
            // Hidden takes in dot files, which are usual in a home folder, and System takes in
            // sockets and pipes. The "." and ".." entries are left out, since with them the result
            // could not be empty.
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                found.append(it.next());
        }
        return found;
    }
};

// Set by main() before the tests run, and points to an object on its stack that outlives them.
PrivateHome* privateHome = nullptr;

// The names of this process's threads.
QStringList threadNames()
{
    QStringList names;
    // Linux shows each thread of the process as a folder here, with the thread's name in its comm
    // file.
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // A thread may end between the listing and this open. It is then skipped, as a missing
        // name is no error. Trimming removes the newline that ends the file.
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll()).trimmed());
    }
    return names;
}

AppSession::Environment fixtureEnvironment()
{
    // A copy of the process environment, so switching on fixture mode here does not reach other
    // tests through the process itself.
    AppSession::Environment environment = AppSession::processEnvironment();
    environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
    return environment;
}

// The dependencies take a QProcessEnvironment and the session takes its own map. Converting one
// from the other keeps both on the same variables.
QProcessEnvironment processEnvironmentOf(const AppSession::Environment& environment)
{
    QProcessEnvironment result;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

}  // namespace

// Sessions over the in-memory sets, in a process that has no desktop at all.
class FixtureSessionTest : public QObject {
    Q_OBJECT

private slots:
    // The tasks the case's session cancelled as it went end through posted events.
    void cleanup() { settlePostedEvents(); }
    void aFixtureSessionTouchesNothingOfTheDesktop()
    {
        const AppSession::Environment environment = fixtureEnvironment();
        // Asks for the live set on purpose: the variable in the environment has to be enough to
        // keep the session off the desktop.
        AppSession session(AppDependencies::live(processEnvironmentOf(environment)), true, environment);
        QCoro::waitFor(session.start());
        QVERIFY(session.isStarted());
        QCOMPARE(session.currentError(), std::nullopt);
        // The private home starts empty, so ten entries can only be the samples.
        QCOMPARE(session.historyEntries().size(), qsizetype(10));
        QCOMPARE(session.dictionaryEntries().size(), qsizetype(10));
        QVERIFY(session.microphonePermission());

        // Checked while the session is still alive, so files that it would tidy up on leaving are
        // found as well.
        QCOMPARE(privateHome->leftovers(), QStringList());
        const QStringList threads = threadNames();
        // These are names of threads that must not be running. On failure the message lists all
        // thread names found.
        for (const QString& desktopThread : {QStringLiteral("pulse-client"), QStringLiteral("hotkeys"),
                                             QStringLiteral("atspi")})
            QVERIFY2(!threads.contains(desktopThread), qPrintable(threads.join(u',')));
    }

    void aFallbackSessionShowsNothingOfItsOwn()
    {
        AppSession session(AppDependencies::fallback(QStringLiteral("磁盘已满")), true, AppSession::processEnvironment());
        QCoro::waitFor(session.start());
        // The reason given to fallback() stands at the end of the message, behind the texts for
        // the failed data handling and the failed folder.
        QCOMPARE(session.currentError(), std::optional(QStringLiteral("本地数据处理失败：应用目录准备失败：磁盘已满")));
        QVERIFY(session.historyEntries().isEmpty());
        QVERIFY(session.dictionaryEntries().isEmpty());
        QVERIFY(session.dictionarySuggestions().isEmpty());
        // Preferences equal a default-constructed set, so nothing stored was read.
        QCOMPARE(session.preferences(), UserPreferences());
        QVERIFY(QCoro::waitFor(session.dependencies().aiUsage->records(QDateTime::fromSecsSinceEpoch(0))).isEmpty());
        QVERIFY(QCoro::waitFor(session.dependencies().applicationCatalog->applications()).isEmpty());
        QVERIFY(QCoro::waitFor(session.dependencies().speech->availableInputDevices()).isEmpty());
        // The fallback set refuses accessibility, while the fixture session above has its
        // microphone granted.
        QVERIFY(!session.dependencies().permissions->accessibilityAuthorized(true));
        QCOMPARE(privateHome->leftovers(), QStringList());
    }

    void presentations_data()
    {
        // "NAME=value" variables over SOVRI_FIXTURE_MODE=1, and "property=value" expectations: a
        // session property as text, "<null>" for an absent value; hudShown is the HUD panel.
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char* name, std::initializer_list<const char*> variables,
                            std::initializer_list<const char*> expected) {
            // Decodes the literals as UTF-8, which the Chinese texts in the rows need.
            const auto texts = [](std::initializer_list<const char*> items) {
                QStringList list;
                for (const char* item : items)
                    list.append(QString::fromUtf8(item));
                return list;
            };
            QTest::newRow(name) << texts(variables) << texts(expected);
        };
        row("settings tab", {"SOVRI_FIXTURE_PRESENTATION=settings-usage"},
            {"settingsTab=usage", "isPanelOnlyVisualFixture=false", "hudVisualState=idleHidden"});
        row("recording", {"SOVRI_FIXTURE_PRESENTATION=hud-recording"},
            {"phase=listening", "audioLevel=0.72", "captureElapsed=3", "activeSessionMode=dictation",
             "activeSessionIntelligenceMode=raw", "activeSessionApplicationName=Telegram", "hudVisualState=listening",
             "hudShown=true"});
        // The same presentation as the row above with its window held back: the visual state is
        // still listening, but no HUD panel is shown. State and visibility are therefore checked
        // apart.
        row("recording, panel only", {"SOVRI_FIXTURE_PRESENTATION=hud-recording", "SOVRI_FIXTURE_PANEL_ONLY=1"},
            {"isPanelOnlyVisualFixture=true", "hudVisualState=listening", "hudShown=false"});
        row("timer", {"SOVRI_FIXTURE_PRESENTATION=hud-timer"}, {"captureElapsed=6", "audioLevel=0.72"});
        row("hands-free", {"SOVRI_FIXTURE_PRESENTATION=hud-hands-free"},
            {"isHandsFreeCapture=true", "phase=listening", "captureElapsed=3"});
        row("dictating", {"SOVRI_FIXTURE_PRESENTATION=hud-dictating"},
            {"partialTranscript=明天下午三点把新版发布清单发给设计和工程团队", "partialTranscriptIsStable=false"});
        row("translating", {"SOVRI_FIXTURE_PRESENTATION=hud-translating"},
            {"activeMode=translation", "activeSessionTargetLanguage=en", "phase=listening"});
        row("processing", {"SOVRI_FIXTURE_PRESENTATION=hud-processing"},
            {"phase=enhancing", "partialTranscript=合成转写", "partialTranscriptIsStable=true",
             "activeSessionIntelligenceMode=remote", "activeSessionTargetLanguage=<null>", "hudVisualState=processing"});
        row("processing a translation", {"SOVRI_FIXTURE_PRESENTATION=hud-processing-translation"},
            {"activeMode=translation", "activeSessionIntelligenceMode=raw", "phase=enhancing"});
        // The level is a float and prints as "0", not "0.0". The expectations have to use the
        // short form.
        row("silent", {"SOVRI_FIXTURE_PRESENTATION=hud-silent"},
            {"isSilenceWarningVisible=true", "silenceWarningDeviceName=Built-in Audio Analog Stereo", "audioLevel=0",
             "captureElapsed=6"});
        // This row and the next share the arming state and differ in whether speech resources are
        // being waited for.
        row("waiting", {"SOVRI_FIXTURE_PRESENTATION=hud-waiting"},
            {"isStartingCapture=true", "isWaitingForSpeechResources=false", "hudVisualState=arming"});
        row("preparing speech", {"SOVRI_FIXTURE_PRESENTATION=hud-preparing-speech"},
            {"isStartingCapture=true", "isWaitingForSpeechResources=true", "hudVisualState=arming"});
        row("delivered fallback", {"SOVRI_FIXTURE_PRESENTATION=hud-delivered-fallback"},
            {"hudDeliveryFeedback=deliveredRawFallback", "hudVisualState=deliveredRawFallback"});
        // The error text is also placed in the partial transcript, so both properties are compared
        // with the same words.
        row("error", {"SOVRI_FIXTURE_PRESENTATION=hud-error"},
            {"phase=failed", "captureError=没有听到声音", "partialTranscript=没有听到声音", "hudVisualState=error"});
        row("long error", {"SOVRI_FIXTURE_PRESENTATION=hud-error-long"},
            {"phase=failed", "captureError=语音识别暂不可用：没有语音模型，下载失败：无法连接模型仓库，请检查网络",
             "hudVisualState=error"});
        // The phase is failed, as in the error rows, so the phase alone does not tell recovery
        // from error.
        row("recovery", {"SOVRI_FIXTURE_PRESENTATION=hud-recovery"}, {"phase=failed", "hudVisualState=recovery"});
        row("learned", {"SOVRI_FIXTURE_PRESENTATION=hud-dictionary-learned"}, {"hudVisualState=dictionaryLearned"});
        // An unknown name is kept as given but changes nothing else: the phase stays idle, and the
        // hud- prefix is not enough to open the panel.
        row("unknown hud", {"SOVRI_FIXTURE_PRESENTATION=hud-unknown"},
            {"visualFixturePresentation=hud-unknown", "phase=idle", "activeSessionMode=<null>",
             "hudVisualState=idleHidden", "isPanelOnlyVisualFixture=false", "hudShown=false"});
        // Panel-only mode follows from the presentation name here, without
        // SOVRI_FIXTURE_PANEL_ONLY.
        row("menu bar panel", {"SOVRI_FIXTURE_PRESENTATION=menubar-panel"},
            {"isPanelOnlyVisualFixture=true", "phase=idle"});
        row("menu bar listening", {"SOVRI_FIXTURE_PRESENTATION=menubar-panel-listening"},
            {"isPanelOnlyVisualFixture=true", "phase=listening", "captureElapsed=12", "hudShown=false"});
        row("permission", {"SOVRI_FIXTURE_PRESENTATION=menubar-panel-permission"},
            {"microphonePermission=false", "isPanelOnlyVisualFixture=true"});
        // Switches count as on for exactly "1": the contrast variable is "yes" and reads false,
        // while the two set to 1 read true.
        row("overrides",
            {"SOVRI_FIXTURE_REDUCE_MOTION=1", "SOVRI_FIXTURE_INCREASE_CONTRAST=yes", "SOVRI_FIXTURE_REDUCE_TRANSPARENCY=1",
             "SOVRI_FIXTURE_DESTINATION=history", "SOVRI_FIXTURE_APPEARANCE=dark"},
            {"visualFixtureReduceMotion=true", "visualFixtureIncreaseContrast=false",
             "visualFixtureReduceTransparency=true", "destination=history", "appearance=dark",
             "visualFixturePresentation=<null>", "microphonePermission=true"});
        // Values are matched by case, and one that does not match falls back to the default:
        // system for "Dark" and home for "History".
        row("capital Dark, page unknown", {"SOVRI_FIXTURE_APPEARANCE=Dark", "SOVRI_FIXTURE_DESTINATION=History"},
            {"appearance=system", "destination=home"});
        // The first variable replaces the 1 set by fixtureEnvironment(). With the mode at "true",
        // the other fixture variables have no effect.
        row("mode not exactly 1",
            {"SOVRI_FIXTURE_MODE=true", "SOVRI_FIXTURE_REDUCE_MOTION=1", "SOVRI_FIXTURE_PRESENTATION=hud-recording"},
            {"visualFixtureReduceMotion=false", "visualFixturePresentation=<null>", "phase=idle"});
    }
    void presentations()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, expected);
        AppSession::Environment environment = fixtureEnvironment();
        // Inserted after the defaults, so a row can override SOVRI_FIXTURE_MODE. Everything behind
        // the first "=" is the value, so "A=b=c" would give "b=c".
        for (const QString& variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        AppSession session(AppDependencies::fixture(processEnvironmentOf(environment)), true, environment);
        QCoro::waitFor(session.start());
        // The permission fixture holds through a refresh that would grant everything.
        QCoro::waitFor(session.refreshPermissions(true));
        for (const QString& expectation : expected) {
            const QString name = expectation.section(u'=', 0, 0);
            QString actual;
            // Not a property of the session but a look at the window itself. A panel that was not
            // created counts as not shown.
            if (name == u"hudShown") {
                const QQuickWindow* panel = session.hudController().panel();
                actual = panel && panel->isVisible() ? QStringLiteral("true") : QStringLiteral("false");
            } else if (name == u"appearance") {
                // Read from the preferences and written as the name of the enum case, since it is
                // not a session property of its own.
                actual = json::caseName(session.preferences().appearance);
            } else {
                // An unknown property gives an invalid QVariant, which also reads as "<null>". The
                // names in the rows must therefore match the session's properties exactly.
                const QVariant value = session.property(name.toUtf8().constData());
                // A float as its nearest short decimal: 0.72f reads "0.72".
                actual = value.isNull()                          ? QStringLiteral("<null>")
                    : value.typeId() == QMetaType::Float ? QString::number(value.toFloat())
                                                         : value.toString();
            }
            // The name is part of both sides, so a failure message tells which property differed.
            QCOMPARE(name + u'=' + actual, expectation);
        }
    }
};

int main(int argc, char* argv[])
{
    // Written out instead of using a QTest main macro, because the environment has to be in place
    // before the application object reads it. Destruction runs in reverse, so the application is
    // gone before the folders are deleted.
    PrivateHome home;
    privateHome = &home;
    QGuiApplication application(argc, argv);
    FixtureSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fixturesession.moc"
