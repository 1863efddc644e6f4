// The session's start-up sequence, the permission refresh and the login-item step, over
// call-logging twins (and the real preferences repository for an undecodable file).
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/session/LoggingSystemPresentation.h"
#include "tests/support/session/SessionTwins.h"

#include "core/model/SovriError.h"
#include "core/storage/ApplicationIdentity.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/PosixFileSystem.h"
#include "core/storage/migration/ApplicationDataMigrationReceipt.h"
#include "core/storage/migration/MigrationRecords.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/InMemorySecretStore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace sovri;

// The data tables carry these types through Qt's meta-type system. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<LoginItemIdentityMigrationStatus>)

namespace {

// The name follows from the uid, so "headset" becomes "headset microphone" and two devices with
// different uids never compare equal.
AudioInputDevice device(const QString& uid, bool isDefault = false)
{
    return AudioInputDevice(uid, uid + QStringLiteral(" microphone"), isDefault);
}

// Reads the receipt back from disk, so a test sees what was really written and not what the
// session holds in memory. The status comes back as its case name, to match the text column of the
// table.
QString receiptStatus(const QString& path)
{
    const auto receipt =
        readMigrationRecord<ApplicationDataMigrationReceipt>(PosixFileSystem::shared().readFile(path));
    return json::caseName(receipt.loginItemStatus);
}

}  // namespace

// The twins and the presentation write to one shared log, so a single list shows the order of
// calls across all of them. Tests set up stored data, answers and permissions first and then make
// the session, because start() and the refreshes read them as they run.
class SessionStartupTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SessionTwins> m_twins;
    std::shared_ptr<VirtualClock> m_clock;
    std::shared_ptr<LoggingSystemPresentation> m_presentation;
    std::unique_ptr<AppSession> m_session;

    // Takes the dependencies by value so that a test can change one of them, such as a startup
    // error or a real repository, and leave the rest to the twins. The environment is empty, so no
    // desktop variable plays a part.
    AppSession& makeSession(AppDependencies dependencies)
    {
        m_session = std::make_unique<AppSession>(std::move(dependencies), false, AppSession::Environment(), m_clock);
        // Set before the caller can run start(), which applies the appearance and the taskbar
        // setting through it.
        m_session->setSystemPresentation(m_presentation);
        return *m_session;
    }
    AppSession& makeSession() { return makeSession(m_twins->dependencies()); }
    CallLog& log() { return *m_twins->log; }

private slots:
    void init()
    {
        m_twins = std::make_unique<SessionTwins>();
        m_clock = std::make_shared<VirtualClock>();
        // Has to follow the creation of the twins, whose log it shares.
        m_presentation = std::make_shared<LoggingSystemPresentation>(m_twins->log);
    }
    // The order matters: the session goes first, then waiting work gets its chance to end on the
    // clock, and the twins it may still refer to go last.
    void cleanup()
    {
        m_session.reset();
        // What the session left waiting ends, as time passes on, while the clock still exists.
        settlePostedEvents();
        m_clock->advance(std::chrono::minutes(10));
        m_twins.reset();
    }

    // Covers both the order of the start-up steps and the guard against a second run, with the
    // first run held at its very first step.
    void runsItsStepsOnceInOrder()
    {
        UserPreferences stored;
        stored.historyRetention = HistoryRetention::oneDay;  // nothing expired: read, not purged
        stored.appearance = AppAppearance::dark;
        stored.showInDock = false;
        m_twins->preferences->stored = stored;
        // The fallback answers calls for which nothing was pushed, so it serves however often the
        // devices are asked for.
        m_twins->microphoneTest->devicesScript.fallback = {device(QStringLiteral("builtin"), true)};
        const auto gate = std::make_shared<Gate>();
        // The pushed entry has no value of its own, so the load gives the stored preferences once
        // the gate opens. The gate is there to suspend start() in the middle.
        m_twins->preferences->loadScript.push(std::nullopt, gate);
        AppSession& session = makeSession();
        // Onboarding is a state of the session and not a call to a twin. Recording its signal in
        // the same log lets the expected list check that it comes last.
        connect(&session, &AppSession::isOnboardingPresentedChanged, this,
                [&] { log().record(QStringLiteral("session.onboarding(%1)").arg(session.isOnboardingPresented())); });

        QCoro::Task<> first = session.start();
        // Already true while the preferences are still loading. The flag is set on entry, which is
        // what turns the second call away.
        QVERIFY(session.isStarted());
        QVERIFY(settle(session.start()).value);  // returns at once while the first is suspended
        // One load and no more: the second start() made no call of its own and did not wait for
        // the first.
        QCOMPARE(log().calls(), QStringList{QStringLiteral("preferences.load()")});
        gate->open();
        QVERIFY(settle(std::move(first)).value);
        QVERIFY(settle(session.start()).value);  // and after it finished

        // The list is compared whole, so a step that is added, repeated or moved fails here.
        // Preferences come first since later steps depend on them, for example the hotkey count
        // and the appearance.
        const QStringList expected{
            QStringLiteral("preferences.load()"),
            QStringLiteral("microphoneTest.availableInputDevices()"),
            QStringLiteral("deviceCapabilities.snapshot()"),
            QStringLiteral("history.entries()"),  // retention, and the usage figures: nothing expired
            QStringLiteral("dictionary.entries()"),
            QStringLiteral("intelligence.modelStatus()"),
            QStringLiteral("history.page(0,50)"),
            QStringLiteral("dictionarySuggestions.load()"),
            QStringLiteral("speech.resourceStatus(zh_CN)"),
            QStringLiteral("permissions.microphoneAuthorized()"),
            QStringLiteral("permissions.accessibilityAuthorized(false)"),
            QStringLiteral("identityMonitor.legacyApplicationIsRunning()"),
            QStringLiteral("hotkeys.update(%1)").arg(stored.hotkeys.size()),
            QStringLiteral("hotkeys.start()"),
            QStringLiteral("speech.prewarmAudioInput(nil)"),
            QStringLiteral("presentation.applyAppearance(dark)"),
            QStringLiteral("presentation.setShowsInTaskbar(false)"),
            QStringLiteral("session.onboarding(1)"),
        };
        QCOMPARE(log().calls(), expected);
        QCOMPARE(session.preferences(), stored);
        // The save queue takes the loaded value as already confirmed, so later changes are
        // measured against what is on disk.
        QCOMPARE(session.preferenceSaveQueue().confirmed(), stored);
        QCOMPARE(session.audioInputDevices(), m_twins->microphoneTest->devicesScript.fallback);
        QVERIFY(session.localAIReadiness().has_value());
        QVERIFY(session.isHotkeyMonitorStarted());
        QVERIFY(!session.currentError());
        // Start-up alone writes nothing when the stored preferences need no correction.
        QVERIFY(m_twins->preferences->saved.isEmpty());
    }

    // The retention's read serves the usage figures when it purged nothing; after a purge they are
    // read again, and without a retention window only they read the index.
    void theHistoryIsReadOnceUnlessRetentionPurged_data()
    {
        QTest::addColumn<HistoryRetention>("retention");
        QTest::addColumn<int>("ageInDays");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("purges");
        // Two days is within a week, so the first read finds nothing to purge and is used again:
        // one read. With a window of one day the same entry is purged and the index is read a
        // second time. At 400 days with no window there is no retention read, which leaves the one
        // for the usage figures.
        QTest::newRow("nothing expired") << HistoryRetention::oneWeek << 2 << 1 << 0;
        QTest::newRow("expired") << HistoryRetention::oneDay << 2 << 2 << 1;
        QTest::newRow("forever") << HistoryRetention::forever << 400 << 1 << 0;
    }
    void theHistoryIsReadOnceUnlessRetentionPurged()
    {
        QFETCH(HistoryRetention, retention);
        QFETCH(int, ageInDays);
        QFETCH(int, reads);
        QFETCH(int, purges);
        m_twins->preferences->stored.historyRetention = retention;
        HistoryEntry entry;
        entry.id = QUuid::createUuid();
        // The age is counted back from the virtual clock, so it is exact on whatever day the test
        // runs.
        entry.createdAt = m_clock->now().addDays(-ageInDays);
        entry.rawText = entry.finalText = QStringLiteral("kept");
        m_twins->history->stored = {entry};
        AppSession& session = makeSession();

        QVERIFY(settle(session.start()).value);

        QCOMPARE(log().count(QStringLiteral("history.entries()")), reads);
        QCOMPARE(log().count(QStringLiteral("history.applyRetention")), purges);
        // Compared with what the store holds after the start, not with the entry put in, so
        // figures kept from before a purge would fail.
        QVERIFY(session.historyUsageEntries() == m_twins->history->stored);
        QVERIFY(!session.currentError());
    }

    // A storage error found before the session existed stops start() ahead of its first step,
    // because nothing can be loaded from a folder that could not be prepared.
    void storedStartupErrorEndsTheSequence()
    {
        AppDependencies dependencies = m_twins->dependencies();
        dependencies.startupStorageError = QStringLiteral("/home/u/.local/share/app.sovri.mac: Read-only file system");
        AppSession& session = makeSession(dependencies);
        // Opened beforehand, so that finding it closed afterwards shows start() closed it and not
        // merely that it never opened.
        session.setOnboardingPresented(true);

        QVERIFY(settle(session.start()).value);

        QCOMPARE(session.currentError(),
                 QStringLiteral("本地数据处理失败：应用目录准备失败：/home/u/.local/share/app.sovri.mac: Read-only file system"));
        QVERIFY(!session.isOnboardingPresented());
        QVERIFY(!session.isHotkeyMonitorStarted());
        QVERIFY(session.isStarted());
        // Nothing loaded, started or presented.
        QCOMPARE(log().calls(), QStringList());
    }

    // The real repository: the damaged file is kept (moved aside by the repository), defaults are
    // in force, and nothing writes a new preferences file.
    void undecodablePreferencesGiveDefaultsAndSaveNothing()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("preferences.json"));
        // Cut off before its closing brace, so it does not parse as JSON, though its first field
        // is readable. That field must not be picked up on its own.
        const QByteArray damaged = "{\"appearance\":\"dark\",\"hotkeys\":7";
        PosixFileSystem::shared().writeAtomically(file, damaged);
        AppDependencies dependencies = m_twins->dependencies();
        // The real file repository takes the place of the twin; secrets stay in memory, away from
        // any system store.
        dependencies.preferences = std::make_shared<FilePreferencesRepository>(file, std::make_shared<InMemorySecretStore>());
        m_twins->microphoneTest->devicesScript.fallback = {device(QStringLiteral("builtin"), true)};
        AppSession& session = makeSession(dependencies);

        QVERIFY(settle(session.start()).value);
        // Any save that start-up had queued would finish here, so the checks of the folder below
        // cannot pass merely by looking too early.
        QVERIFY(settle(session.waitForPreferenceSaves()).value);

        const QString banner = QStringLiteral("设置文件读取失败，已使用安全默认值。原文件保持不变：");
        // The banner must be followed by some detail. The detail's wording is left open, since it
        // comes from the decoder.
        QVERIFY2(session.currentError() && session.currentError()->startsWith(banner)
                     && session.currentError()->size() > banner.size(),
                 qPrintable(session.currentError().value_or(QStringLiteral("none"))));
        QCOMPARE(session.preferences(), UserPreferences());
        QCOMPARE(session.preferenceSaveQueue().confirmed(), UserPreferences());
        // Defaults in force and a queue at rest together mean the defaults were not sent to disk
        // over the user's data.
        QVERIFY(!session.preferenceSaveQueue().inFlight());
        // The sequence went on with the defaults.
        QVERIFY(session.isOnboardingPresented());
        QVERIFY(session.isHotkeyMonitorStarted());
        // Only the damaged document, moved aside by the repository, beside the store's lock file.
        QVERIFY(!QFile::exists(file));
        // The suffix after "unreadable-" varies, so the file is found by pattern, and exactly one
        // is expected.
        const QStringList kept = QDir(folder.path()).entryList({QStringLiteral("preferences.json.unreadable-*")}, QDir::Files);
        QVERIFY2(kept.size() == 1, qPrintable(QDir(folder.path()).entryList(QDir::Files).join(u' ')));
        // Byte for byte the same, so the user can still repair the file by hand.
        QCOMPARE(PosixFileSystem::shared().readFile(folder.filePath(kept.first())), damaged);
        // Hidden files are counted as well, so a leftover temporary file would not go unnoticed:
        // the kept document and the lock file make two.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A saved microphone is given up when a list with other devices lacks it. The expected column
    // is the choice in force afterwards, where no value means the system default, and saves is how
    // often the preferences are written.
    void savedMicrophoneAgainstTheDeviceList_data()
    {
        QTest::addColumn<std::optional<QString>>("saved");
        QTest::addColumn<QList<AudioInputDevice>>("devices");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<int>("saves");
        const QList<AudioInputDevice> builtinOnly{device(QStringLiteral("builtin"), true)};
        const QList<AudioInputDevice> withHeadset{device(QStringLiteral("builtin"), true),
                                                  device(QStringLiteral("headset"))};
        const std::optional<QString> headset = QStringLiteral("headset");
        // The saved headset is missing from a list that holds the built-in device, so the choice
        // falls back to the default and that correction is saved once.
        QTest::newRow("vanished") << headset << builtinOnly << std::optional<QString>() << 1;
        QTest::newRow("present") << headset << withHeadset << headset << 0;
        // No sound server yet at login: the list proves nothing.
        QTest::newRow("empty list") << headset << QList<AudioInputDevice>() << headset << 0;
        // With no saved choice there is nothing to look up, so the list changes nothing and no
        // save follows.
        QTest::newRow("system default") << std::optional<QString>() << builtinOnly << std::optional<QString>() << 0;
    }
    void savedMicrophoneAgainstTheDeviceList()
    {
        QFETCH(std::optional<QString>, saved);
        QFETCH(QList<AudioInputDevice>, devices);
        QFETCH(std::optional<QString>, expected);
        QFETCH(int, saves);
        m_twins->preferences->stored.microphoneDeviceUID = saved;
        m_twins->microphoneTest->devicesScript.fallback = devices;
        AppSession& session = makeSession();

        QVERIFY(settle(session.start()).value);
        // The correction is saved in the background; without this wait the count below could be
        // read before the save arrives.
        QVERIFY(settle(session.waitForPreferenceSaves()).value);

        QCOMPARE(session.audioInputDevices(), devices);
        QCOMPARE(session.preferences().microphoneDeviceUID, expected);
        QCOMPARE(m_twins->preferences->saved.size(), saves);
        // The value on disk has to match the one in force, or the vanished device would return at
        // the next start.
        if (saves)
            QCOMPARE(m_twins->preferences->saved.last().microphoneDeviceUID, expected);
    }

    // A history that cannot be read must not keep the user from dictating: the error is shown, and
    // the later steps, down to the hotkeys, still run.
    void retentionFailureIsReportedAndStartupGoesOn()
    {
        // A window is needed here, since with forever the retention step would not read the
        // history.
        m_twins->preferences->stored.historyRetention = HistoryRetention::oneWeek;
        const FileSystemError failure(EIO, QStringLiteral("/data/history.json"));
        m_twins->history->entriesScript.pushError(failure);
        AppSession& session = makeSession();

        QVERIFY(settle(session.start()).value);

        QCOMPARE(session.currentError(), QStringLiteral("本地数据处理失败：") + failure.description());
        QVERIFY(log().contains(QStringLiteral("dictionary.entries()")));
        QVERIFY(log().contains(QStringLiteral("hotkeys.start()")));
        // Nothing is purged after a failed read, as there is no list to judge the entries by.
        QCOMPARE(log().count(QStringLiteral("history.applyRetention")), 0);
    }

    // A pending status is the one case in which the login item is asked. Its answer goes to the
    // receipt, and what the user has to confirm goes to the current error.
    void loginItemReconciliation_data()
    {
        QTest::addColumn<std::optional<LoginItemIdentityMigrationStatus>>("recorded");
        QTest::addColumn<bool>("hasReceiptFile");
        QTest::addColumn<QString>("answer");  // what the login item says: a status, or "throws"
        QTest::addColumn<bool>("called");
        QTest::addColumn<QString>("error");  // the start of currentError; empty: none
        QTest::addColumn<QString>("receiptAfter");
        using Status = LoginItemIdentityMigrationStatus;
        const QString review = QStringLiteral("请在系统设置的登录项中确认 Sovri，并移除仍显示的旧工程身份条目。");
        const QString failed = QStringLiteral("登录项迁移需要在系统设置中确认：");
        // In the rows without a call, "pending" in the last column means the receipt was left
        // alone: the test writes every receipt with that status, whatever the recorded column
        // says.
        QTest::newRow("pending, completed") << std::optional(Status::pending) << true << QStringLiteral("completed")
                                            << true << QString() << QStringLiteral("completed");
        QTest::newRow("pending, review") << std::optional(Status::pending) << true
                                         << QStringLiteral("requiresUserReview") << true << review
                                         << QStringLiteral("requiresUserReview");
        // A failing login item is recorded as needing the user's review, the same status as in the
        // row above, but the message carries the reason "launcher refused".
        QTest::newRow("pending, login item fails") << std::optional(Status::pending) << true << QStringLiteral("throws")
                                                   << true << failed + QStringLiteral("launcher refused")
                                                   << QStringLiteral("requiresUserReview");
        // There is no receipt to update although the login item succeeds. The outcome cannot be
        // recorded, so it is reported under the failure text; the last column is not checked.
        QTest::newRow("pending, receipt unwritable") << std::optional(Status::pending) << false
                                                     << QStringLiteral("completed") << true << failed << QString();
        QTest::newRow("already completed") << std::optional(Status::completed) << true << QStringLiteral("completed")
                                           << false << QString() << QStringLiteral("pending");
        QTest::newRow("already under review") << std::optional(Status::requiresUserReview) << true
                                              << QStringLiteral("completed") << false << QString()
                                              << QStringLiteral("pending");
        QTest::newRow("no status") << std::optional<Status>() << true << QStringLiteral("completed") << false
                                   << QString() << QStringLiteral("pending");
    }
    void loginItemReconciliation()
    {
        QFETCH(std::optional<LoginItemIdentityMigrationStatus>, recorded);
        QFETCH(bool, hasReceiptFile);
        QFETCH(QString, answer);
        QFETCH(bool, called);
        QFETCH(QString, error);
        QFETCH(QString, receiptAfter);
        QTemporaryDir folder;
        // The path is handed over in every row, even when no file is written there.
        const QString receipt = folder.filePath(QStringLiteral("migration-receipt.json"));
        if (hasReceiptFile) {
            // The login item status is not set here, so the file starts with its default, pending.
            // A changed status afterwards can only come from the session.
            ApplicationDataMigrationReceipt written;
            written.migrationIdentifier = QUuid::createUuid();
            written.sourceBundleIdentifier = QStringLiteral("legacy");
            written.destinationBundleIdentifier = ApplicationIdentity::bundleIdentifier;
            written.completedAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());
            PosixFileSystem::shared().writeAtomically(receipt, writeMigrationRecord(written));
        }
        ApplicationDataMigrationResult migration;
        migration.state = ApplicationDataMigrationResult::State::migrated;
        migration.receiptURL = receipt;
        // The status in the migration result decides whether to act. In the "already completed"
        // row it differs from the file's on purpose, which shows that the file is not consulted
        // for this.
        migration.loginItemStatus = recorded;
        AppDependencies dependencies = m_twins->dependencies();
        dependencies.dataMigrationResult = migration;
        if (answer == u"throws")
            m_twins->loginItem->reconciliationError = std::make_exception_ptr(std::runtime_error("launcher refused"));
        else
            m_twins->loginItem->reconciliation = *json::caseNamed<LoginItemIdentityMigrationStatus>(answer);
        // Gives the call a recognisable argument: the user's launch setting must reach the login
        // item as true.
        m_twins->preferences->stored.launchAtLogin = true;
        AppSession& session = makeSession(dependencies);

        QVERIFY(settle(session.start()).value);

        // The prefix matches any call to the login item, so the rows without a call also rule out
        // calls other than the reconciliation.
        QCOMPARE(log().count(QStringLiteral("loginItem.")), called ? 1 : 0);
        if (called)
            QVERIFY(log().contains(QStringLiteral("loginItem.reconcileAfterIdentityMigration(true)")));
        if (error.isEmpty())
            QVERIFY(!session.currentError());
        else
            QVERIFY2(session.currentError() && session.currentError()->startsWith(error),
                     qPrintable(session.currentError().value_or(QStringLiteral("none"))));
        if (hasReceiptFile)
            QCOMPARE(receiptStatus(receipt), receiptAfter);
    }

    // Each row lists the complete sequence of calls: both permissions, the check for the legacy
    // program, then the monitor, then the audio pre-warm. The flags change single steps of it and
    // leave the order as it is.
    void permissionsDecideTheHotkeyMonitor_data()
    {
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("legacyRunning");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("startFails");
        QTest::addColumn<bool>("monitorStarted");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("calls");
        const QString legacy = QStringLiteral(
            "检测到旧版 Sovri 工程身份仍在运行。请退出旧版后继续使用，以避免两个全局快捷键监听器同时生效。");
        const QString updateAll = QStringLiteral("hotkeys.update(%1)").arg(UserPreferences().hotkeys.size());
        const QString prewarm = QStringLiteral("speech.prewarmAudioInput(nil)");
        const QString micAuthorized = QStringLiteral("permissions.microphoneAuthorized()");
        const QString axQuiet = QStringLiteral("permissions.accessibilityAuthorized(false)");
        const QString legacyCheck = QStringLiteral("identityMonitor.legacyApplicationIsRunning()");
        QTest::newRow("granted") << false << true << false << true << false << true << QString()
                                 << QStringList{micAuthorized, axQuiet, legacyCheck, updateAll,
                                                QStringLiteral("hotkeys.start()"), prewarm};
        // With a prompt the microphone is requested and not merely looked up, and the
        // accessibility check is told to ask. The remaining steps are the same as in the quiet
        // row.
        QTest::newRow("prompted") << true << true << false << true << false << true << QString()
                                  << QStringList{QStringLiteral("permissions.requestMicrophone()"),
                                                 QStringLiteral("permissions.accessibilityAuthorized(true)"),
                                                 legacyCheck, updateAll, QStringLiteral("hotkeys.start()"), prewarm};
        // The shortcut monitor needs only the X server; accessibility is for reading and pasting.
        QTest::newRow("no accessibility") << false << false << false << true << false << true << QString()
                                          << QStringList{micAuthorized, axQuiet, legacyCheck, updateAll,
                                                         QStringLiteral("hotkeys.start()"), prewarm};
        // The monitor is stopped, not updated or started, so that two programs do not react to one
        // shortcut. The pre-warm still happens because it depends on the microphone alone.
        QTest::newRow("legacy running") << false << true << true << true << false << false << legacy
                                        << QStringList{micAuthorized, axQuiet, legacyCheck,
                                                       QStringLiteral("hotkeys.stop()"), prewarm};
        // Without the microphone only the pre-warm is left out; the shortcuts are still updated
        // and started.
        QTest::newRow("no microphone") << false << true << false << false << false << true << QString()
                                       << QStringList{micAuthorized, axQuiet, legacyCheck, updateAll,
                                                      QStringLiteral("hotkeys.start()")};
        // At launch a monitor that cannot start is silent; asked for by the user, it is reported.
        QTest::newRow("start fails quietly") << false << true << false << true << true << false << QString()
                                             << QStringList{micAuthorized, axQuiet, legacyCheck, updateAll,
                                                            QStringLiteral("hotkeys.start()"), prewarm};
        // The same failure as in the row above. Only the prompt differs, and it turns the silent
        // failure into a message that includes the reason.
        QTest::newRow("start fails, prompted")
            << true << true << false << true << true << false << QStringLiteral("快捷键服务启动失败：no X display")
            << QStringList{QStringLiteral("permissions.requestMicrophone()"),
                           QStringLiteral("permissions.accessibilityAuthorized(true)"), legacyCheck, updateAll,
                           QStringLiteral("hotkeys.start()"), prewarm};
    }
    void permissionsDecideTheHotkeyMonitor()
    {
        QFETCH(bool, prompt);
        QFETCH(bool, accessibility);
        QFETCH(bool, legacyRunning);
        QFETCH(bool, microphone);
        QFETCH(bool, startFails);
        QFETCH(bool, monitorStarted);
        QFETCH(QString, error);
        QFETCH(QStringList, calls);
        m_twins->permissions->accessibility = accessibility;
        m_twins->permissions->microphone = microphone;
        m_twins->identityMonitor->legacyRunning = legacyRunning;
        if (startFails)
            m_twins->hotkeys->startError = std::make_exception_ptr(std::runtime_error("no X display"));
        AppSession& session = makeSession();

        // Called on a session that was never started, so the log holds the calls of the refresh
        // and none from start-up.
        QVERIFY(settle(session.refreshPermissions(prompt)).value);

        QCOMPARE(log().calls(), calls);
        QCOMPARE(session.accessibilityPermission(), accessibility);
        QCOMPARE(session.microphonePermission(), microphone);
        QCOMPARE(session.isHotkeyMonitorStarted(), monitorStarted);
        // No error and an empty text compare as equal here, which lets the table use an empty
        // string for "none".
        QCOMPARE(session.currentError().value_or(QString()), error);
    }

    // A capture in progress is given up as soon as a refresh finds accessibility gone, even a
    // quiet one.
    void revokedAccessibilityCancelsTheCapture()
    {
        AppSession& session = makeSession();
        // Puts the session into a running capture directly, with no hotkey or audio involved, so
        // the speech.cancel() logged below comes from the refresh.
        session.setActiveSession(session.makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::raw));
        session.setPhase(CapturePhase::listening);
        m_twins->permissions->accessibility = false;

        QVERIFY(settle(session.refreshPermissions(false)).value);

        QCOMPARE(session.phase(), CapturePhase::cancelled);
        // Being cancelled also lets go of the capture session, so nothing can be delivered from it
        // later.
        QVERIFY(!session.activeSession());
        QVERIFY(log().contains(QStringLiteral("speech.cancel()")));
        // The shortcuts stay: they do not need accessibility.
        QVERIFY(!log().contains(QStringLiteral("hotkeys.stop()")));
        QVERIFY(!log().contains(QStringLiteral("hotkeys.resetTransientState()")));
        // No pre-warm while the capture was still in progress when the permissions were read: it is
        // cancelled first, so the pre-warm may follow.
    }

    // Under Wayland the program says once it has started what reaches which applications: on the
    // desktops whose own shortcuts it drives the shortcuts work everywhere, elsewhere only in X11
    // applications; the settings and the guide name that desktop's mechanism.
    void waylandSessionSaysWhatStillWorks_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("mechanism");
        const QString x11Only = QStringLiteral("这是 Wayland 会话：Sovri 通过 XWayland 运行，快捷键和粘贴只在 X11 "
                                               "应用中有效；在其他应用中，结果会留在剪贴板上，可手动粘贴。");
        const QString everywhere = QStringLiteral("这是 Wayland 会话：快捷键在所有应用中有效，粘贴只在 X11 "
                                                  "应用中有效；在其他应用中，结果会留在剪贴板上，可手动粘贴。");
        // No desktop is named, so no shortcut mechanism can be chosen and the more limited notice
        // applies. The session type alone is enough to recognise Wayland.
        QTest::newRow("Wayland session type")
            << QStringLiteral("XDG_SESSION_TYPE") << QStringLiteral("wayland") << QString() << x11Only << QString();
        // A Wayland display is enough without a session type. Hyprland is named but is not one of
        // the desktops whose shortcuts are driven, so it gets the same notice as an unknown one.
        QTest::newRow("Wayland display") << QStringLiteral("WAYLAND_DISPLAY") << QStringLiteral("wayland-0")
                                         << QStringLiteral("Hyprland") << x11Only << QString();
        // The desktop matters under Wayland only: GNOME on X11 gives neither a notice nor a
        // mechanism.
        QTest::newRow("X11 session") << QStringLiteral("XDG_SESSION_TYPE") << QStringLiteral("x11")
                                     << QStringLiteral("GNOME") << QString() << QString();
        QTest::newRow("GNOME") << QStringLiteral("XDG_SESSION_TYPE") << QStringLiteral("wayland")
                               << QStringLiteral("GNOME") << everywhere << QStringLiteral("GNOME 自定义快捷键");
        QTest::newRow("Plasma") << QStringLiteral("WAYLAND_DISPLAY") << QStringLiteral("wayland-0")
                                << QStringLiteral("KDE") << everywhere << QStringLiteral("KDE 全局快捷键");
        QTest::newRow("sway") << QStringLiteral("WAYLAND_DISPLAY") << QStringLiteral("wayland-1")
                              << QStringLiteral("sway") << everywhere << QStringLiteral("sway 按键绑定");
    }
    void waylandSessionSaysWhatStillWorks()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, desktop);
        QFETCH(QString, notice);
        QFETCH(QString, mechanism);
        // Holds just the row's variable, plus the desktop if one is given, so each row shows that
        // its variable is sufficient by itself.
        AppSession::Environment environment{{variable, value}};
        if (!desktop.isEmpty())
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        // Built here because makeSession() passes an empty environment. The presentation then has
        // to be set by hand too, before start().
        m_session = std::make_unique<AppSession>(m_twins->dependencies(), false, environment, m_clock);
        m_session->setSystemPresentation(m_presentation);

        QVERIFY(settle(m_session->start()).value);

        // The notice travels in the same place as errors and must be there once start() has
        // finished.
        QCOMPARE(m_session->currentError().value_or(QString()), notice);
        QCOMPARE(m_session->desktopShortcutMechanism(), mechanism);
        // The note is present exactly when there is a mechanism to explain; its wording is not
        // checked.
        QCOMPARE(m_session->desktopShortcutNote().isEmpty(), mechanism.isEmpty());
    }

    // When a permission fixture is staged, a refresh must not replace its values with the real
    // ones. Even with a prompt no permission is looked up, no monitor is touched, and the value
    // set by hand stays.
    void stagedPermissionFixtureIsLeftAlone()
    {
        AppSession& session = makeSession();
        session.setVisualFixturePresentation(QStringLiteral("menubar-panel-permission"));
        session.setAccessibilityPermission(true);

        QVERIFY(settle(session.refreshPermissions(true)).value);

        QCOMPARE(log().calls(), QStringList());
        QVERIFY(session.accessibilityPermission());
    }

    // Covers the refresh made when the program becomes active again. It does nothing before
    // start(), and afterwards renews both the day of the statistics and the permissions.
    void dayAndPermissionsAfterActivation()
    {
        AppSession& session = makeSession();
        QVERIFY(settle(session.refreshDayAndPermissions()).value);
        QCOMPARE(log().calls(), QStringList());  // not started yet

        QVERIFY(settle(session.start()).value);
        // Start-up logs the same quiet accessibility check, so without clearing the log the last
        // check would pass on that older entry.
        log().clear();
        const QDateTime day = session.usageStatisticsDay();
        // Moves the wall time on by one day, as if the program had been left open overnight; the
        // day of the statistics has to move by exactly one as well.
        m_clock->setWallTime(m_clock->now().addDays(1));
        QVERIFY(settle(session.refreshDayAndPermissions()).value);
        QCOMPARE(session.usageStatisticsDay(), day.addDays(1));
        QVERIFY(log().contains(QStringLiteral("permissions.accessibilityAuthorized(false)")));
    }

    // The session goes away while its lookups, a reload and a preparation wait; what resumes
    // afterwards touches nothing of it (run under the sanitizers).
    void destroyedWhileItsWorkIsSuspended()
    {
        // One gate holds every lookup, so opening it once resumes all of them after the session is
        // gone.
        const auto gate = std::make_shared<Gate>();
        m_twins->microphoneTest->devicesScript.fallbackGate = gate;
        m_twins->deviceCapabilities->snapshotScript.fallbackGate = gate;
        m_twins->history->entriesScript.fallbackGate = gate;
        m_twins->speech->prepareScript.fallbackGate = gate;
        m_twins->dictionary->entriesScript.fallbackGate = gate;
        m_twins->intelligence->statusScript.fallbackGate = gate;
        AppSession& session = makeSession();
        // The task is owned by the test and not by the session, so it outlives the session and can
        // be settled afterwards.
        QCoro::Task<> startup = session.start();
        session.prepareSpeechResources();
        QVERIFY(session.isPreparingSpeechResources());
        // Five lookups from start() and the one preparation. All five wait at the same time, so
        // start() issues them without waiting for one before the next; the count also proves that
        // each was really suspended before the session is destroyed.
        QCOMPARE(gate->arrivals(), 6);

        // Destroyed before the gate opens, and the order is the point: each coroutine then resumes
        // with its session already gone.
        m_session.reset();
        gate->open();
        // The start-up task has to end normally, neither hanging nor throwing, even though it has
        // no session left to finish its steps on.
        QVERIFY(settle(std::move(startup)).value);
        // Delivers events posted by the resumed work, so that a late access to the destroyed
        // session would happen inside this test.
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(SessionStartupTest)
#include "tst_sessionstartup.moc"
