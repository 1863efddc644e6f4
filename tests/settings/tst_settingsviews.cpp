// The settings tabs driven as a user would, offscreen over the session's twins: the intelligence
// tab's mode cards, the provider form's save (Return), test, origin change and key clearing, the
// local model card over a real download from a loopback hub; the general tab's translation
// targets, microphone choice and permission recheck; the about tab's version line and the guide.
#include "tests/remote/ScriptedHTTPServer.h"
#include "tests/settings/SettingsRun.h"
#include "tests/support/LoopbackHub.h"
#include "tests/support/TinyHubModel.h"

#include "core/intelligence/PipelineIntelligenceService.h"
#include "core/storage/memory/InMemoryAIUsageRepository.h"
#include "intelligence/local/LlamaLanguageModelRuntime.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

// Drives the real settings window with clicks and keys and checks what the view shows, what the
// session holds and what reaches the stored preferences. Each test prepares a SettingsRun, then
// start() opens one tab; stored preferences, scripts and a replacement intelligence service are
// set before that. Items are found by their object names. Checks made straight after an action
// demand that the change has already happened, while the QTRY forms wait for work that finishes
// later, such as saving. Two tests swap the intelligence twin for the real service, talking to
// servers on the loopback address.
class SettingsViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test, so that events still posted by one window are not left for the next
    // test's.
    void cleanup() { settlePostedEvents(); }

    // One long path whose steps build on each other: the key saved here is the one cleared at the
    // end, and the edits to the custom provider in between are never saved.
    void theProviderFormSavesTestsAndClears()
    {
        SettingsRun run;
        // Set before start(), so that the form opens on DeepSeek with no key.
        run.twins.preferences->stored.remoteProvider = RemoteProviderConfiguration::preset(RemoteProviderKind::deepSeek);
        run.start(QStringLiteral("intelligence"));
        AppSession& session = run.session();
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);

        // "API" with an incomplete draft: the form shows, the saved mode stays.
        run.click(QStringLiteral("modeCard-remote"));
        // Waits, because the form appears only after the click has changed the shown mode.
        QTRY_VERIFY(run.item(QStringLiteral("apiKeyField"))->isVisible());
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);
        QCOMPARE(run.text(QStringLiteral("providerStatusText")), u"请输入 API Key。");

        // The key typed, Return: saved, confirmed, the card says so.
        run.type(QStringLiteral("apiKeyField"), QStringLiteral("sk-typed"), true);
        // Saving finishes later than the key press, so the confirmation is waited for; once it
        // shows, the checks below need no wait.
        QTRY_COMPARE(run.text(QStringLiteral("providerStatusText")), u"配置已保存，API 模型已启用。");
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::remote);
        // Reads the twin's store and not the session, to show that the key really reached the
        // saved preferences.
        QCOMPARE(run.twins.preferences->stored.remoteProvider.apiKey, u"sk-typed");
        QCOMPARE(run.item(QStringLiteral("modeCard-remote"))->property("description").toString(), u"DeepSeek · 已启用");
        // The field starts empty again; the key it held is nowhere in the view.
        QCOMPARE(run.text(QStringLiteral("apiKeyField")), QString());

        // The test shows its latency.
        run.twins.intelligence->connectionTestScript.push(RemoteConnectionTestOutcome::success(QStringLiteral("连接成功"), 87));
        run.click(QStringLiteral("testConnectionButton"));
        // The latency comes from the scripted answer, so the whole text can be compared, with the
        // two spaces between its parts.
        QTRY_COMPARE(run.text(QStringLiteral("providerStatusText")), u"连接成功  87 ms");

        // Custom: another site clears the key, and says so.
        QQuickItem* picker = run.item(QStringLiteral("providerPicker"));
        // Sends the picker's own signal instead of opening its list. The value is wrapped in a
        // QVariant because an untyped QML parameter has that type, and the call would not match
        // otherwise.
        QVERIFY(QMetaObject::invokeMethod(picker, "picked", Q_ARG(QVariant, QStringLiteral("custom"))));
        QTRY_VERIFY(run.item(QStringLiteral("baseURLField"))->isVisible());
        run.type(QStringLiteral("modelField"), QStringLiteral("m"));
        run.type(QStringLiteral("apiKeyField"), QStringLiteral("sk-custom"));
        run.type(QStringLiteral("baseURLField"), QStringLiteral("https://a.example/v1"));
        // The key was typed before the address. Going to a.example changes the site, which drops
        // the key, so it has to be typed once more below.
        QCOMPARE(run.text(QStringLiteral("providerStatusText")), u"请输入 API Key。");
        run.type(QStringLiteral("apiKeyField"), QStringLiteral("sk-custom"));
        QQuickItem* address = run.item(QStringLiteral("baseURLField"));
        address->forceActiveFocus();
        // Puts the cursor at the end, so that "/x" is added to the address and not typed into the
        // middle of it.
        QTest::keyClick(run.window(), Qt::Key_End);
        typeText(run.window(), QStringLiteral("/x"));
        QVERIFY(run.item(QStringLiteral("saveProviderButton"))->isEnabled());
        // With everything selected, the first key typed replaces the old address, and the new one
        // ends on another site.
        QMetaObject::invokeMethod(address, "selectAll");
        typeText(run.window(), QStringLiteral("https://b.example/v1"));
        QCOMPARE(run.text(QStringLiteral("providerStatusText")), u"请输入 API Key。");
        QCOMPARE(run.text(QStringLiteral("apiKeyField")), QString());

        // "清除 Key", confirmed: the key goes and the mode falls back to raw.
        run.click(QStringLiteral("clearKeyButton"));
        // Found as a plain object and read through its properties, so the test needs no knowledge
        // of the dialog's type.
        QObject* dialog = run.window()->findChild<QObject*>(QStringLiteral("clearKeyConfirmation"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Stands for the confirming button: the signal is sent directly once the dialog is open.
        QVERIFY(QMetaObject::invokeMethod(dialog, "confirmed"));
        // The button acts on the saved key, "sk-typed", though the form now holds an unsaved
        // custom provider without one. Removing it takes a moment, hence the wait.
        QTRY_VERIFY(!session.hasSavedAPIKey());
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);
        QTRY_VERIFY(!run.item(QStringLiteral("clearKeyButton"))->isVisible());
    }

    // The test through the real client against a chat server on 127.0.0.1: its latency shows.
    void theConnectionTestReachesALoopbackChatServer()
    {
        // Declared before the run, so it is destroyed after it and still there for as long as the
        // window can send a request.
        ScriptedHTTPServer server;
        // Gives the same short chat answer to whatever is asked; the request itself is checked
        // afterwards.
        server.setHandler([](const RecordedRequest&) {
            return ScriptedResponse::json(
                R"({"model":"served","choices":[{"message":{"content":"OK"},"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":1}})");
        });
        SettingsRun run;
        // The real service takes the twin's place. It gets no local runtime, because this test
        // uses only the remote one, and the usage records stay in memory.
        run.intelligence = std::shared_ptr<IntelligenceProcessing>(new PipelineIntelligenceService(
            nullptr, std::make_shared<OpenAICompatibleRemoteLanguageModelRuntime>(), QStringLiteral("local-model"), {},
            {}, {}, {}, std::make_shared<InMemoryAIUsageRepository>()));
        UserPreferences preferences;
        preferences.appLanguage = AppLanguage::simplifiedChinese;
        // The address is taken from the running server, so the test needs no fixed port.
        preferences.remoteProvider = RemoteProviderConfiguration(
            RemoteProviderKind::custom, QString::fromUtf8(server.base("/v1")), QStringLiteral("chat-model"),
            QStringLiteral("sk-loopback"), RemoteContextSharing::full());
        preferences.setIntelligenceMode(IntelligenceMode::remote);
        run.start(QStringLiteral("intelligence"), preferences);
        run.click(QStringLiteral("testConnectionButton"));
        // The latency is a real measurement and differs on each run, so only the ending is
        // compared; the longer limit allows for a true HTTP exchange.
        QTRY_VERIFY_WITH_TIMEOUT(run.text(QStringLiteral("providerStatusText")).endsWith(u" ms"), 20000);
        // Exactly one request: a test that succeeds is not sent again.
        QCOMPARE(server.requests().size(), 1);
        // Shows that the key from the preferences passed to start() travels as the bearer token.
        QCOMPARE(server.requests().constFirst().header("Authorization"), QByteArray("Bearer sk-loopback"));
    }

    void aKeyTheKeyringRefusedIsNoConfirmation()
    {
        SettingsRun run;
        // Makes the preferences twin report the key as not kept. The save then ends without a
        // confirmation, and the form says that the configuration is not saved.
        run.twins.preferences->keyStored = false;
        run.start(QStringLiteral("intelligence"));
        run.click(QStringLiteral("modeCard-remote"));
        run.type(QStringLiteral("apiKeyField"), QStringLiteral("sk-typed"), true);
        QTRY_COMPARE(run.text(QStringLiteral("providerStatusText")), u"配置尚未保存，请查看上方提示后重试。");
    }

    void localWithoutApprovalAsksForTheConsent_data()
    {
        // Empty: none.
        QTest::addColumn<QString>("storageError");
        QTest::newRow("data folder ready") << QString();
        QTest::newRow("data folder not ready") << QStringLiteral("磁盘已满");
    }

    // The consent first, even when the data folder could not be made at start.
    void localWithoutApprovalAsksForTheConsent()
    {
        QFETCH(QString, storageError);
        SettingsRun run;
        // Changes the dependencies before the session is built from them. The lambda refers to
        // locals of this test, which live until start() is done.
        run.adjust = [&](AppDependencies& set) {
            if (!storageError.isEmpty())
                set.startupStorageError = storageError;
        };
        run.start(QStringLiteral("intelligence"));
        AppSession& session = run.session();
        // Clears an error left from the start, so that the check after the click can show that the
        // click itself raised none.
        session.setCurrentError(std::nullopt);
        run.click(QStringLiteral("modeCard-local"));
        // Checked without a wait: the consent is already asked for when the click returns.
        QVERIFY(session.isModelDownloadConsentPresented());
        QCOMPARE(session.currentError(), std::nullopt);
        // Nothing is queued to run after the consent, and the saved mode stays raw, although the
        // local card is already shown.
        QCOMPARE(session.pendingModelCaptureMode(), std::nullopt);
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);
        QVERIFY(run.item(QStringLiteral("localModelCard"))->isVisible());
    }

    // Pause shows the paused state at once; continue and stop go to the model service, stop only
    // once confirmed.
    void theLocalModelCardPausesContinuesAndStops()
    {
        SettingsRun run;
        // The approval is already given, so local mode starts without asking for the consent.
        run.twins.preferences->stored.hasApprovedModelDownload = true;
        run.twins.preferences->stored.setIntelligenceMode(IntelligenceMode::local);
        // The download as its poll reports it.
        run.twins.intelligence->statusScript.fallback = LocalModelStatus(
            LocalModelState::downloading, UserPreferences::defaultLocalModelIdentifier(), 0.4, {}, 1'200'000'000,
            3'030'000'000, 5e6);
        run.start(QStringLiteral("intelligence"));
        AppSession& session = run.session();
        // The session learns the state by asking the service, so this waits for the first report.
        // The script must not change to "paused" before it has arrived.
        QTRY_COMPARE(session.modelStatus().state, LocalModelState::downloading);
        // Once paused, the service reports the partial download.
        run.twins.intelligence->statusScript.fallback = LocalModelStatus(
            LocalModelState::paused, UserPreferences::defaultLocalModelIdentifier(), 0.4, {}, 1'200'000'000,
            3'030'000'000);
        QTRY_VERIFY(run.item(QStringLiteral("pauseModelButton"))->isVisible());
        // A slash means that the amounts are shown, as in "1.2 GB / 3.03 GB", and not the
        // percentage used while no total is known.
        QVERIFY(run.text(QStringLiteral("localModelProgressText")).contains(u" / "));

        run.click(QStringLiteral("pauseModelButton"));
        // Compared at once: the session shows the pause itself and does not wait for the service
        // to answer.
        QCOMPARE(session.modelStatus().state, LocalModelState::paused);
        const QString paused = run.text(QStringLiteral("localModelStatusText"));
        // Two texts are right here. The first is the message set with the click; the second
        // belongs to the service's own paused status, which has no message and may already have
        // replaced it.
        QVERIFY2(paused == u"本地模型下载已暂停，可继续下载" || paused == u"下载已暂停", qPrintable(paused));
        QTRY_COMPARE(run.twins.log->count(QStringLiteral("intelligence.pauseLocalModelPreparation")), 1);
        QTRY_COMPARE(run.text(QStringLiteral("primaryModelButton")), u"继续下载");

        // Opening the tab in local mode may have prepared the model already, so the calls are
        // counted before the click and one more is expected.
        const qsizetype prepared = run.twins.log->count(QStringLiteral("intelligence.prepare("));
        run.click(QStringLiteral("primaryModelButton"));
        QTRY_COMPARE(run.twins.log->count(QStringLiteral("intelligence.prepare(")), prepared + 1);

        // Continuing has moved the state on, so it is set back to a paused download, for which the
        // stop button is shown.
        session.setModelStatus(LocalModelStatus(LocalModelState::paused, UserPreferences::defaultLocalModelIdentifier(),
                                                0.4, {}, 1'200'000'000, 3'030'000'000));
        run.click(QStringLiteral("stopModelButton"));
        QObject* dialog = run.window()->findChild<QObject*>(QStringLiteral("stopDownloadConfirmation"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The open dialog alone must not discard anything; the call is expected only after the
        // confirmation below.
        QCOMPARE(run.twins.log->count(QStringLiteral("intelligence.discardLocalModelDownload")), 0);
        QVERIFY(QMetaObject::invokeMethod(dialog, "confirmed"));
        QTRY_COMPARE(run.twins.log->count(QStringLiteral("intelligence.discardLocalModelDownload")), 1);
    }

    // The card over the real local runtime and a loopback hub serving a tiny generated model:
    // "暂停" shows the paused text before the service answers, "继续下载" asks the hub for the rest
    // (a Range request), "停止并删除断点" leaves no checkpoint and no partial model file.
    void theLocalModelCardDrivesARealDownload()
    {
        const QByteArray model = TinyHubModel::bytes();
        // Stops here if no model could be generated, since an empty file would make the byte
        // counts below meaningless.
        QVERIFY(!model.isEmpty());
        // Declared before the run, like the hub, so that the folder is removed only after the
        // runtime writing to it is gone.
        QTemporaryDir folder;
        LoopbackHub hub;
        hub.addFile(TinyHubModel::file, model, true);
        // Both transfers stall: the first after 50000 bytes, the resumed one after 50000 more.
        hub.script(TinyHubModel::file, {LoopbackHub::Behaviour::stallAfter, 50000});
        // The scripted behaviours are used in order, one for each transfer, so the second one
        // applies to the resumed download.
        hub.script(TinyHubModel::file, {LoopbackHub::Behaviour::stallAfter, 50000});
        LlamaLanguageModelRuntime::Options options;
        options.hubBaseAddress = hub.base();
        options.threads = 2;
        SettingsRun run;
        // The runtime, the service and the preferences below are given the same model identifier,
        // so that all three speak of the same download.
        run.intelligence = std::make_shared<PipelineIntelligenceService>(
            std::make_shared<LlamaLanguageModelRuntime>(TinyHubModel::identifier, folder.path(), options),
            std::make_shared<OpenAICompatibleRemoteLanguageModelRuntime>(), TinyHubModel::identifier);
        UserPreferences preferences;
        preferences.appLanguage = AppLanguage::simplifiedChinese;
        preferences.hasApprovedModelDownload = true;
        preferences.localModelIdentifier = TinyHubModel::identifier;
        preferences.setIntelligenceMode(IntelligenceMode::local);
        run.start(QStringLiteral("intelligence"), preferences);
        AppSession& session = run.session();

        run.click(QStringLiteral("primaryModelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(run.item(QStringLiteral("pauseModelButton"))->isVisible(), 20000);
        // The stalled transfer makes this exact: the count rests at 50000 and the pause is sure to
        // fall in the middle of a download, however fast the machine is.
        QTRY_COMPARE_WITH_TIMEOUT(session.modelStatus().downloadedBytes, qint64(50000), 20000);

        run.click(QStringLiteral("pauseModelButton"));
        // Read without a wait, as the text has to change with the click and not with the end of
        // the transfer.
        QCOMPARE(run.text(QStringLiteral("localModelStatusText")), u"本地模型下载已暂停，可继续下载");
        // The button offers to continue while the old preparation may still be winding down, so
        // its end is awaited before the next click.
        QTRY_VERIFY_WITH_TIMEOUT(!session.isPreparingLocalModel(), 20000);
        QTRY_COMPARE(run.text(QStringLiteral("primaryModelButton")), u"继续下载");
        // The checkpoint on disk is what lets the next transfer go on from where this one stopped.
        QVERIFY(TinyHubModel::anyNamed(TinyHubModel::filesUnder(folder.path()), TinyHubModel::checkpoint));

        // Counted before the click, so that the wait below sees the new request and not one from
        // the first download.
        const qsizetype transfers = hub.storageRequests().size();
        run.click(QStringLiteral("primaryModelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(hub.storageRequests().size() > transfers, 20000);
        // Bytes 0 to 49999 are already there, so the rest begins at 50000, with an open end.
        QCOMPARE(hub.storageRequests().last().range, QByteArray("bytes=50000-"));
        // The card follows the resumed download.
        QTRY_VERIFY_WITH_TIMEOUT(run.item(QStringLiteral("pauseModelButton"))->isVisible(), 20000);
        // Counts the whole file so far and not only this transfer: 50000 kept and 50000 more
        // before the second stall.
        QTRY_COMPARE_WITH_TIMEOUT(session.modelStatus().downloadedBytes, qint64(100000), 20000);

        run.click(QStringLiteral("stopModelButton"));
        QObject* dialog = run.window()->findChild<QObject*>(QStringLiteral("stopDownloadConfirmation"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(QMetaObject::invokeMethod(dialog, "confirmed"));
        QTRY_VERIFY_WITH_TIMEOUT(!session.isPreparingLocalModel(), 20000);
        // The files can go a little after the preparation has ended, so their removal has its own
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(!TinyHubModel::anyNamed(TinyHubModel::filesUnder(folder.path()), TinyHubModel::checkpoint),
                                 20000);
        // An entry that names a gguf file passes only if it ends in " 0"; otherwise the test fails
        // and prints it.
        for (const QString& file : TinyHubModel::filesUnder(folder.path()))
            QVERIFY2(file.endsWith(u" 0") || !file.contains(u"gguf"), qPrintable(file));
        // Stopping is the user's choice, so it must not leave an error behind.
        QCOMPARE(session.currentError(), std::nullopt);
        QTRY_VERIFY(!run.item(QStringLiteral("stopModelButton"))->isVisible());
    }

    void theGeneralTabEditsTargetsMicrophoneAndPermissions()
    {
        SettingsRun run;
        run.twins.speech->devicesScript.fallback = {AudioInputDevice(QStringLiteral("pipe-a"), QStringLiteral("Pipe A"), true),
                                                    AudioInputDevice(QStringLiteral("pipe-b"), QStringLiteral("Pipe B"), false)};
        // The speech service and the microphone test both list devices, so they are given the same
        // two.
        run.twins.microphoneTest->devicesScript.fallback = run.twins.speech->devicesScript.fallback;
        // With only zh_CN in the list, the language added next is en_US.
        run.twins.preferences->stored.setTranslationLanguageIdentifiers({QStringLiteral("zh_CN")});
        run.twins.preferences->stored.microphoneDeviceUID = QStringLiteral("pipe-b");
        run.twins.permissions->accessibility = false;
        // Lets the permission change only when it is asked for, so that the recheck is the one
        // thing that can turn it on.
        run.twins.permissions->accessibilitySwitchesOnWhenAsked = true;
        run.start(QStringLiteral("general"));
        AppSession& session = run.session();

        run.click(QStringLiteral("addTranslationLanguage"));
        QCOMPARE(session.preferences().translationLanguageIdentifiers(), (QStringList{u"zh_CN"_qs, u"en_US"_qs}));
        QTRY_VERIFY(run.item(QStringLiteral("translationPicker1")));
        // The session has the new list as soon as the click returns; the stored copy follows later
        // and is waited for.
        QTRY_COMPARE(run.twins.preferences->stored.translationLanguageIdentifiers(),
                     (QStringList{u"zh_CN"_qs, u"en_US"_qs}));

        QQuickItem* microphones = run.item(QStringLiteral("microphonePicker"));
        // Three options for two devices: the first one stands for no fixed device.
        QTRY_COMPARE(microphones->property("options").toList().size(), 3);
        const QVariantList options = microphones->property("options").toList();
        QCOMPARE(options[1].toMap().value(QStringLiteral("text")).toString(), u"Pipe A（默认）");
        QCOMPARE(options[2].toMap().value(QStringLiteral("text")).toString(), u"Pipe B");
        QCOMPARE(microphones->property("displayText").toString(), u"Pipe B");
        // Picks that first option, whose value is empty; in the preferences this becomes no device
        // at all and not an empty identifier.
        QVERIFY(QMetaObject::invokeMethod(microphones, "picked", Q_ARG(QVariant, QString())));
        QCOMPARE(session.preferences().microphoneDeviceUID, std::nullopt);
        QTRY_COMPARE(run.twins.preferences->stored.microphoneDeviceUID, std::nullopt);

        // The switch is off; the recheck turns it on and the row shows it, no activation needed.
        QVERIFY(!session.accessibilityPermission());
        run.click(QStringLiteral("recheckPermissions"));
        // The answer arrives later than the click. Once the permission is on, its recheck button
        // has no more use and disappears.
        QTRY_VERIFY(session.accessibilityPermission());
        QTRY_VERIFY(!run.item(QStringLiteral("recheckPermissions"))->isVisible());
    }

    void theAboutTabShowsTheVersionAndTheGuide()
    {
        SettingsRun run;
        run.start(QStringLiteral("about"));
        QCOMPARE(run.text(QStringLiteral("versionLine")), u"版本 Development（local）");
        // Turned off first, so that finding it on afterwards can only come from the click.
        run.session().setOnboardingPresented(false);
        QQuickItem* revisit = run.item(QStringLiteral("revisitOnboarding"));
        QVERIFY(QMetaObject::invokeMethod(revisit, "clicked"));
        QVERIFY(run.session().isOnboardingPresented());
        // The guide is shown in the main window, which therefore has to open as well.
        QTRY_VERIFY(run.app->mainWindow()->isVisible());
        // No updater runs here: the check is there and does nothing.
        run.click(QStringLiteral("checkForUpdates"));
    }
};

// Written out instead of using Qt Test's macro, because the two settings below must be in place
// before the first test opens a window.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Otherwise closing the last window of one test could end the event loop that the next ones
    // need.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before any QML with controls is loaded; a fixed one makes the
    // controls the same on every desktop.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    SettingsViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsviews.moc"
