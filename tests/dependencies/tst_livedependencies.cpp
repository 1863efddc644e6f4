/*
 * Runs the factory of the real services against a temporary root, with HOME and the XDG folders of
 * the passed environment pointing into it. A case seeds files, calls AppDependencies::live with a
 * scripted answer about the legacy application, and then checks both the returned set and what
 * appeared on disk. The cases pin down an order: the fixture switch comes first, then the question
 * about the legacy application, then the migration. A step that fails gives a set carrying an
 * error text, not an exception. Cases that need display, sound or bus begin with
 * SOVRI_REQUIRE_DESKTOP.
 */
#include "tests/support/Settle.h"
#include "HeadlessDesktop.h"
#include "remote/ScriptedHTTPServer.h"

#include "app/dependencies/AppDependencies.h"
#include "app/dependencies/NoticeRelay.h"
#include "app/session/AppSession.h"
#include "core/model/Json.h"
#include "core/storage/ApplicationIdentity.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/migration/ApplicationDataMigrationError.h"
#include "linux/hotkeys/DesktopHotkeyMonitor.h"
#include "linux/hotkeys/GlobalHotkeyMonitor.h"
#include "linux/hotkeys/HotkeyGestureMachine.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

using namespace sovri;

namespace {

// Says whether the legacy application runs, and counts how often it was asked.
class ScriptedIdentityMonitor final : public ApplicationIdentityMonitoring {
public:
    explicit ScriptedIdentityMonitor(bool running) : m_running(running) {}
    bool legacyApplicationIsRunning() override
    {
        ++questions;
        return m_running;
    }
    // Readable after the monitor was handed over: the case keeps its own shared pointer and can
    // tell "never asked" from "asked once".
    int questions = 0;

private:
    bool m_running;
};

// Gives the permission bits of a path, or 0 if stat fails, so a missing folder never passes for
// one with mode 0700.
mode_t permissionsOf(const QString& path)
{
    // The keyword struct is needed because the function of the same name hides the type.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    // Drops the file type and keeps the twelve mode bits: a folder's 040700 becomes 0700. The
    // setuid, setgid and sticky bits stay in, so a stray one fails the comparison.
    return status.st_mode & 07777;
}

// Makes the parent folders, replaces an existing file, and returns true only if all bytes were
// accepted. A failed mkpath shows up as a failed open. The file is closed, and so flushed, when
// the function returns, before the caller starts the factory that reads it.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

// The live factory over temporary home and XDG folders: which set it returns, what it creates,
// and how the services are wired.
class LiveDependenciesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

    QString path(const QString& relative) const { return m_root->filePath(relative); }
    QString dataHome() const { return path(QStringLiteral("data")); }
    // Where the cases seed files before the factory runs. It has to equal the root directory that
    // the live set reports, which one of the cases compares.
    QString currentFolder() const { return dataHome() + QStringLiteral("/app.sovri.mac"); }

    // Copies the process environment and changes only what decides the outcome. The fixture switch
    // goes, as a value of "1" left over from the shell would turn every live set into the sample
    // set. The process's own variables stay as they are, so a service that ignored the environment
    // passed to it would miss the temporary folders.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("SOVRI_FIXTURE_MODE"));
        // An X11 session, also when the tests run inside a developer's Wayland one.
        for (const char* name : {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        return environment;
    }

private slots:
    // Runs before each case and each table row. Assigning the new folder deletes the previous one,
    // so no row sees files that another row wrote.
    void init() { m_root = std::make_unique<QTemporaryDir>(); }
    // The tasks the case's session cancelled as it went end through posted events.
    void cleanup() { settlePostedEvents(); }

    // The column isSet tells the last two rows apart: both have an empty value, but one inserts
    // the variable and the other leaves it out.
    void theFixtureSwitchIsExactlyOne_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isSet");
        QTest::addColumn<bool>("fixture");
        QTest::newRow("1") << "1" << true << true;
        QTest::newRow("true") << "true" << true << false;
        QTest::newRow("01") << "01" << true << false;
        QTest::newRow("blank 1") << " 1" << true << false;
        QTest::newRow("empty") << "" << true << false;
        QTest::newRow("unset") << "" << false << false;
    }
    // Tells the two paths apart by the error and by the number of questions: the fixture path
    // returns samples without asking, the live path asks once and stops.
    void theFixtureSwitchIsExactlyOne()
    {
        QFETCH(QString, value);
        QFETCH(bool, isSet);
        QFETCH(bool, fixture);
        QProcessEnvironment env = environment();
        if (isSet)
            env.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), value);
        // The legacy application runs: the live path stops at once with its error, the fixture
        // check comes before it.
        auto monitor = std::make_shared<ScriptedIdentityMonitor>(true);
        const AppDependencies set = AppDependencies::live(env, monitor);
        QVERIFY(set.isComplete());
        QCOMPARE(set.applicationPaths, std::nullopt);
        if (fixture) {
            QCOMPARE(set.startupStorageError, std::nullopt);
            QCOMPARE(monitor->questions, 0);
            QCOMPARE(QCoro::waitFor(set.history->entries()).size(), qsizetype(10));
        } else {
            QCOMPARE(set.startupStorageError, std::optional(AppDependencies::legacyApplicationRunningError()));
            QCOMPARE(monitor->questions, 1);
        }
        // Holds for both branches: neither the samples nor the early stop may create the data
        // home.
        QVERIFY(!QFileInfo::exists(dataHome()));
    }

    void theLiveSetLivesInTheDataFolder()
    {
        SOVRI_REQUIRE_DESKTOP();
        // Stored shortcuts other than the defaults: the monitor starts with the defaults anyway.
        UserPreferences stored;
        // A list of one, so that the size read back at the end shows the stored file was used.
        stored.hotkeys = {stored.hotkeys.first()};
        // Has to be written before live() runs: a folder that already holds data is what gives the
        // migration state checked below.
        QVERIFY(writeFile(currentFolder() + QStringLiteral("/preferences.json"),
                          QJsonDocument(json::encode(stored).toObject()).toJson(QJsonDocument::Compact)));

        const AppDependencies set = AppDependencies::live(environment(), std::make_shared<ScriptedIdentityMonitor>(false));
        QVERIFY(set.isComplete());
        QCOMPARE(set.startupStorageError, std::nullopt);
        QCOMPARE(set.applicationPaths->rootDirectory(), currentFolder());
        // The stored preferences were there before: nothing to migrate into a folder with data.
        QCOMPARE(set.dataMigrationResult->state, ApplicationDataMigrationResult::State::currentDataAlreadyPresent);
        // writeFile made the root with the default mode, 0755 under the usual umask of 022.
        // Reading 0700 here then means that live() also tightens a folder that was there before.
        for (const QString& folder : {set.applicationPaths->rootDirectory(), set.applicationPaths->audioDirectory(),
                                      set.applicationPaths->modelsDirectory()})
            QCOMPARE(permissionsOf(folder), mode_t(0700));

        // In an X11 session the set holds the global monitor itself, not the desktop one that
        // wraps it; a different type gives a null pointer here.
        const auto* monitor = dynamic_cast<const GlobalHotkeyMonitor*>(set.hotkeys.get());
        QVERIFY(monitor);
        // The monitor keeps its definitions in normalized form, so the defaults go through the
        // same function before the comparison.
        QCOMPARE(monitor->definitions(), HotkeyGestureMachine::normalized(UserPreferences::defaultHotkeys()));
        QCOMPARE(QCoro::waitFor(set.preferences->load()).hotkeys.size(), qsizetype(1));
    }

    // A Wayland desktop we drive gets its own shortcuts beside X RECORD; the desktop is reached only
    // once the session starts the monitor.
    void aWaylandDesktopKeepsXRecordBesideItsOwnShortcuts_data()
    {
        // The enum travels as an int, so the table needs no metatype for it.
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("kind");
        QTest::newRow("sway") << QStringLiteral("sway") << int(DesktopShortcutKind::sway);
        QTest::newRow("Plasma") << QStringLiteral("KDE") << int(DesktopShortcutKind::kde);
    }

    // Adds the Wayland variables on top of environment(), which had removed them, so the desktop
    // named in the row is the one that counts.
    void aWaylandDesktopKeepsXRecordBesideItsOwnShortcuts()
    {
        SOVRI_REQUIRE_DESKTOP();
        QFETCH(QString, desktop);
        QFETCH(int, kind);
        QProcessEnvironment wayland = environment();
        wayland.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        wayland.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        // Points at a socket that does not exist, which also overrides the one of a developer's
        // running sway: the case must not reach a real compositor.
        wayland.insert(QStringLiteral("SWAYSOCK"), path(QStringLiteral("no-sway.sock")));
        const AppDependencies set = AppDependencies::live(wayland, std::make_shared<ScriptedIdentityMonitor>(false));
        const auto* monitor = dynamic_cast<const DesktopHotkeyMonitor*>(set.hotkeys.get());
        QVERIFY(monitor);
        QCOMPARE(int(monitor->desktopKind()), kind);
        // Casting the address gives null on a mismatch, which QVERIFY reports; casting the
        // reference would throw.
        QVERIFY(dynamic_cast<const GlobalHotkeyMonitor*>(&monitor->x11()));
    }

    // Checks both directions: an application entry read from the data home, and an autostart entry
    // written to the config home.
    void theDesktopFoldersComeFromTheEnvironmentGiven()
    {
        SOVRI_REQUIRE_DESKTOP();
        // The identifier comes from the file name: org.example.Notes.desktop is looked up below as
        // org.example.Notes, not by its Name line.
        QVERIFY(writeFile(dataHome() + QStringLiteral("/applications/org.example.Notes.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Example Notes\nExec=/bin/true\n"));
        const AppDependencies set = AppDependencies::live(environment(), std::make_shared<ScriptedIdentityMonitor>(false));
        const QList<ApplicationDescriptor> applications = QCoro::waitFor(set.applicationCatalog->applications());
        // Looks for one entry and does not compare the whole list, because XDG_DATA_DIRS is left
        // alone and the machine's own applications may be listed too.
        QVERIFY(std::any_of(applications.cbegin(), applications.cend(), [](const ApplicationDescriptor& application) {
            return application.bundleIdentifier == QStringLiteral("org.example.Notes");
        }));
        set.loginItem->setEnabled(true);
        QVERIFY(QFileInfo(path(QStringLiteral("config/autostart/app.sovri.mac.desktop"))).isFile());
        QVERIFY(set.loginItem->isEnabled());
    }

    // Proves that the intelligence service and the usage service of one set share a store: a
    // request through the first has to appear in the second.
    void thePipelineRecordsIntoTheUsageTheSessionReads()
    {
        SOVRI_REQUIRE_DESKTOP();
        ScriptedHTTPServer server;
        // Any request gets this answer, whatever its path. The two token counts in it come back in
        // the record below.
        server.setHandler([](const RecordedRequest&) {
            return ScriptedResponse::json(
                R"({"model":"served","choices":[{"message":{"content":"OK"}}],"usage":{"prompt_tokens":9,"completion_tokens":1}})");
        });
        const AppDependencies set = AppDependencies::live(environment(), std::make_shared<ScriptedIdentityMonitor>(false));
        // The custom kind takes its address from here, so the request goes to the scripted server.
        const RemoteProviderConfiguration configuration(RemoteProviderKind::custom, QString::fromUtf8(server.base("/v1")),
                                                        QStringLiteral("served"), QStringLiteral("sk-test"),
                                                        RemoteContextSharing::full());
        // One second early, so that a record whose time was stored with less precision than the
        // clock still falls inside the range.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(QCoro::waitFor(set.intelligence->testRemoteConnection(configuration, CancellationToken())).succeeded);
        // Asked right after the connection test returned, with no waiting in between: the record
        // has to be visible by then.
        const QList<AIUsageRecord> records = QCoro::waitFor(set.aiUsage->records(before));
        QCOMPARE(records.size(), qsizetype(1));
        QCOMPARE(records.first().feature, AIUsageFeature::connectionTest);
        // 9 prompt tokens and 1 completion token, as the server answered. The reply gives no
        // further count, so the third number is 0.
        QCOMPARE(records.first().tokens, std::optional(AITokenUsage(9, 1, 0)));
        QVERIFY(QFileInfo(set.applicationPaths->aiUsageFile()).isFile());
    }

    // A keyring that cannot be read is news only to a user of a remote provider: anyone else
    // (the default settings on a desktop without a keyring) meets no banner at start-up.
    void aKeyringThatCannotBeReadIsTheBannerOfARemoteProvidersUser_data()
    {
        // The column stored is a key that the case turns into preferences. An empty one means that
        // no file is written at all.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("banner");
        QTest::newRow("no preferences yet") << QString() << false;
        QTest::newRow("local mode") << "local" << false;
        QTest::newRow("remote mode") << "remote" << true;
        QTest::newRow("a remote provider set up, raw mode") << "provider" << true;
    }
    void aKeyringThatCannotBeReadIsTheBannerOfARemoteProvidersUser()
    {
        SOVRI_REQUIRE_DESKTOP();
        QFETCH(QString, stored);
        QFETCH(bool, banner);
        // Serves twice: it is what gets written, and what the session has to have loaded at the
        // end. For the first row it stays at the defaults, which a start without a file has to
        // give as well.
        UserPreferences preferences;
        if (stored == QLatin1String("local"))
            preferences.setIntelligenceMode(IntelligenceMode::local);
        if (stored == QLatin1String("remote"))
            preferences.setIntelligenceMode(IntelligenceMode::remote);
        // Sets only the provider and leaves the mode alone, so this row shows that a configured
        // provider is enough for the banner.
        if (stored == QLatin1String("provider"))
            preferences.remoteProvider = RemoteProviderConfiguration::preset(RemoteProviderKind::custom);
        if (!stored.isEmpty())
            QVERIFY(writeFile(currentFolder() + QStringLiteral("/preferences.json"),
                              QJsonDocument(json::encode(preferences).toObject()).toJson(QJsonDocument::Compact)));
        // The session's bus has no Secret Service: the key cannot be read, the settings load anyway.
        AppSession session(AppDependencies::live(environment(), std::make_shared<ScriptedIdentityMonitor>(false)), false,
                           AppSession::Environment());
        QCoro::waitFor(session.start());
        if (banner) {
            // The notice may reach the session after start() has finished, so the check repeats
            // until it arrives or times out.
            QTRY_VERIFY(session.currentError().has_value());
            // Compares only the beginning: what follows the colon is the cause and depends on the
            // bus.
            QVERIFY2(session.currentError()->startsWith(QStringLiteral("无法读取系统密钥环中的 API 密钥，本次以空密钥继续：")),
                     qPrintable(*session.currentError()));
        } else {
            // The start-up's notices have reached the banner by now.
            settlePostedEvents();
            // The message may be built even when the check holds, so value_or supplies an empty
            // text where dereferencing would read an empty optional.
            QVERIFY2(!session.currentError().has_value(), qPrintable(session.currentError().value_or(QString())));
            QCOMPARE(session.preferences(), preferences);
        }
        // Holds for every row: with or without a banner, the session goes on with an empty key.
        QVERIFY(session.preferences().remoteProvider.apiKey.isEmpty());
        session.stopHotkeyMonitor();
    }

    void aRunningLegacyApplicationStopsBeforeAnyFolder()
    {
        // Not even the data home is made, though the current folder does not exist yet.
        const AppDependencies set = AppDependencies::live(environment(), std::make_shared<ScriptedIdentityMonitor>(true));
        // Spells the text out, while the fixture switch case compares with the function that
        // returns it. A change of the wording shows up here.
        QCOMPARE(set.startupStorageError,
                 std::optional(QStringLiteral("旧版 Sovri 工程身份仍在运行。请退出旧版后重新启动 Sovri，以安全迁移本地数据。")));
        QCOMPARE(set.dataMigrationResult, std::nullopt);
        QVERIFY(!QFileInfo::exists(dataHome()));
    }

    // Takes the expected text from a direct run of the migrator, then checks that the factory
    // passes the same text on.
    void aFailedMigrationGivesItsOwnText()
    {
        // A receipt that does not decode: the migration cannot tell whether it already ran.
        QVERIFY(writeFile(currentFolder() + QStringLiteral("/.sovri-data-migration-v1.receipt.json"), "{not json"));
        QString expected;
        try {
            // This first run has to leave the damaged receipt as it is, or live() below would
            // start from another state and give a different result.
            ApplicationDataMigrator().migrateIfNeeded(ApplicationPaths::legacy(environment()),
                                                      ApplicationPaths::live(ApplicationIdentity::bundleIdentifier,
                                                                             environment()));
            // QFAIL returns from the test function and throws nothing, so the catch below does not
            // swallow it.
            QFAIL("the damaged receipt must stop the migration");
        } catch (...) {
            expected = describeMigrationFailure(std::current_exception());
        }
        QVERIFY(!expected.isEmpty());
        const AppDependencies set = AppDependencies::live(environment(), std::make_shared<ScriptedIdentityMonitor>(false));
        QCOMPARE(set.startupStorageError, std::optional(expected));
        QCOMPARE(set.applicationPaths, std::nullopt);
        QCOMPARE(set.dataMigrationResult, std::nullopt);
    }

    // Puts a plain file at the path of the audio folder. The error has to name that path and
    // EEXIST, and the set still has to be complete.
    void aFileWhereAFolderBelongsGivesTheFolderError()
    {
        const QString audio = currentFolder() + QStringLiteral("/Audio");
        QVERIFY(writeFile(audio, "not a folder"));
        const AppDependencies set = AppDependencies::live(environment(), std::make_shared<ScriptedIdentityMonitor>(false));
        QCOMPARE(set.startupStorageError, std::optional(FileSystemError(EEXIST, audio).description()));
        // The migration found nothing to do and succeeded; its result goes with the failed set.
        QCOMPARE(set.dataMigrationResult, std::nullopt);
        QCOMPARE(set.applicationPaths, std::nullopt);
        QVERIFY(set.isComplete());
    }
};

// One desktop session serves all cases. Activation is off, so the bus does not start a keyring by
// itself; the keyring case relies on that.
SOVRI_DESKTOP_TEST_MAIN(LiveDependenciesTest,
                        sovri::HeadlessDesktop::Options{
                            .pulseAudio = true, .x11 = true, .dbus = true, .atspi = true, .busActivation = false})
#include "tst_livedependencies.moc"
