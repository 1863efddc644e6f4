// The program object over call-logging twins, offscreen: the main window's first task, the quit
// sequence with its termination hook, and the interface language switched while it runs.
#include "tests/app/AppcastFixture.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/localization/Localization.h"
#include "app/session/AppSession.h"
#include "app/session/SessionPreferences.h"
#include "app/updates/AppUpdateCheckError.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QDir>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace sovri;

namespace {

// A model status in mid-download, the state in which the quit tests expect the termination hook to
// have a preparation to pause.
LocalModelStatus downloading()
{
    LocalModelStatus status;
    status.state = LocalModelState::downloading;
    return status;
}

}  // namespace

// Each test builds its own program through one of the two makers and drives it by its public
// calls. What the program asked of its surroundings is read back from the twins' log by call name,
// and scripted gates hold a twin's answer until the test opens them.
class ApplicationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    std::unique_ptr<AppUpdateController> m_updates;
    // Declared last, so that it is destroyed first, ahead of the updater and the twins it was
    // built over.
    std::unique_ptr<SovriApp> m_app;

    // Builds the program but does not launch it: a test that needs a started session calls
    // finishLaunching and waitStarted itself.
    SovriApp& make(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        // The previous program goes before the twins and the updater it was built over are
        // replaced.
        m_app.reset();
        m_twins = std::make_unique<SessionTwins>();
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *m_updates);
        return *m_app;
    }

    // The program over a feed on this machine, launched outside any harness, so that its updater
    // runs; the launch's own check is silent.
    SovriApp& makeWithFeed(appcast::FeedRig& feed)
    {
        m_app.reset();
        m_twins = std::make_unique<SessionTwins>();
        // Starts out empty rather than from the system's environment, so nothing set for the test
        // run reaches the program; HOME is the one variable given.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QDir::homePath());
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *feed.controller);
        m_app->finishLaunching();
        // QVERIFY cannot be used in a function that returns a value. A start that times out
        // therefore just leaves the language as it was, and the caller's own waits report the
        // failure.
        if (waitStarted())
            m_app->session().preferencesObject()->setAppLanguage(QStringLiteral("simplifiedChinese"));
        return *m_app;
    }

    // Runs the event loop until the session has started, for at most 5 s. It needs a program whose
    // finishLaunching was called; otherwise the time simply runs out.
    bool waitStarted() { return QTest::qWaitFor([this] { return m_app->session().isStarted(); }, 5000); }

private slots:
    void cleanup()
    {
        // Runs after every test function and data row, failed ones included. The program goes
        // first, while everything it was built over is still there.
        m_app.reset();
        // The session's cancelled tasks end through posted events; let them, before the twins go.
        settlePostedEvents();
        m_twins.reset();
        m_updates.reset();
    }

    void mainWindowIsTheDocumentedShape()
    {
        SovriApp& app = make();
        QQuickWindow* window = app.mainWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Sovri"));
        QCOMPARE(window->size(), QSize(1080, 750));
        QCOMPARE(window->minimumSize(), QSize(988, 658));
        QVERIFY(app.settingsWindow());
        // Nothing was launched here, so no hook is installed yet; quitWaitsForThePauseOnce finds
        // one after the start.
        QVERIFY(!app.hasTerminationHook());
    }

    void quitBeforeTheFirstTaskEndsAtOnce()
    {
        SovriApp& app = make();
        QSignalSpy quit(&app, &SovriApp::quitRequested);
        app.requestQuit();
        // Compared without running the event loop: the quit has to be signalled within the request
        // itself.
        QCOMPARE(quit.count(), 1);
        QCOMPARE(m_twins->log->count(QStringLiteral("intelligence.pauseLocalModelPreparation")), 0);
    }

    void quitWaitsForThePauseOnce()
    {
        SovriApp& app = make();
        app.finishLaunching();
        QVERIFY(waitStarted());
        QVERIFY(app.hasTerminationHook());
        app.session().setModelStatus(downloading());
        auto gate = std::make_shared<Gate>();
        // The next pause stays unfinished until the gate opens, which keeps the quit sequence in
        // its waiting state for as long as the test wants.
        m_twins->intelligence->pauseScript.push(Done{}, gate);
        QSignalSpy quit(&app, &SovriApp::quitRequested);
        app.requestQuit();
        // Gives the first request time to reach the pause. The second then arrives while it is
        // under way, and must neither end the program at once nor begin another pause.
        QTest::qWait(50);
        app.requestQuit();
        QCOMPARE(quit.count(), 0);
        QVERIFY(app.isPreparingForTermination());
        gate->open();
        QTRY_COMPARE(quit.count(), 1);
        QCOMPARE(m_twins->log->count(QStringLiteral("intelligence.pauseLocalModelPreparation")), 1);
    }

    void terminationSignalGivesAStuckHookFiveSeconds()
    {
        SovriApp& app = make();
        app.finishLaunching();
        QVERIFY(waitStarted());
        app.session().setModelStatus(downloading());
        auto gate = std::make_shared<Gate>();
        m_twins->intelligence->pauseScript.push(Done{}, gate);
        QSignalSpy quit(&app, &SovriApp::quitRequested);
        app.requestQuitFor(SovriApp::QuitReason::terminationSignal);
        // The hook is waited for a while (a coarse timer may end the wait a little before 5 s),
        // then the program ends without it.
        QVERIFY(!quit.wait(1000));
        // Together with the second already waited, this allows up to 9 s for a limit of about 5 s,
        // which leaves room on a slow machine.
        QVERIFY(quit.wait(8000));
        QCOMPARE(quit.count(), 1);
        // The hook finishes after the program has already announced its end; that late finish must
        // not signal a second quit.
        gate->open();
        QTest::qWait(20);
        QCOMPARE(quit.count(), 1);
    }

    void closingKeepsTheSessionStartingAndReopeningStartsNothingTwice()
    {
        SovriApp& app = make();
        auto gate = std::make_shared<Gate>();
        m_twins->preferences->loadScript.push(std::nullopt, gate);
        app.finishLaunching();
        // Waits until the preferences load is held at the gate, so that the window is hidden in
        // the middle of the start and not before it.
        QTRY_VERIFY(gate->arrivals() > 0);
        // What closing does with a tray host; without one (offscreen) closing only minimises.
        app.mainWindow()->hide();
        gate->open();
        QVERIFY(waitStarted());
        QTRY_COMPARE(m_twins->log->count(QStringLiteral("hotkeys.start")), 1);
        app.showMainWindow();
        QVERIFY(app.mainWindow()->isVisible());
        QTest::qWait(50);
        // Reopening must not run the start again: one load in the log, even after 50 ms in which a
        // second could have appeared.
        QCOMPARE(m_twins->log->count(QStringLiteral("preferences.load")), 1);
    }

    void updateDialogOffersTheNewerRelease()
    {
        appcast::FeedRig feed;
        // The older release comes first in the feed, so an updater that just took the first entry
        // would offer 1.1.8 and fail the message check below.
        feed.answer = appcast::feed({appcast::release("118", "1.1.8"), appcast::release("121", "1.2.1")});
        appcast::LinkRecorder links;
        SovriApp& app = makeWithFeed(feed);
        QTRY_VERIFY(feed.controller->updateAvailable());
        QTRY_COMPARE(app.localization().locale(), QStringLiteral("zh-Hans"));
        // The launch's own check has found the release by now, yet no dialog may have opened for
        // it.
        QVERIFY(!app.updateDialog());

        app.checkForUpdates();
        QTRY_VERIFY(app.updateDialog() && app.updateDialog()->isVisible());
        appcast::DialogView dialog{app.updateDialog()};
        QCOMPARE(dialog.text("headline"), QStringLiteral("发现新版本"));
        QCOMPARE(dialog.text("message"), QStringLiteral("Sovri 1.2.1 已可下载。"));
        QCOMPARE(dialog.text("openReleasePageButton"), QStringLiteral("打开发布页面"));
        QCOMPARE(dialog.text("laterButton"), QStringLiteral("稍后"));
        QVERIFY(dialog.shows("offerButtons"));
        QVERIFY(!dialog.shows("closeButtons"));

        // "Later" only closes, and the closed dialog is let go.
        QVERIFY(dialog.click("laterButton"));
        QTRY_VERIFY(!app.updateDialog());
        QVERIFY(links.opened.isEmpty());

        // The first dialog is gone, so this check has to make a new one; the offer is not used up
        // by \"Later\".
        app.checkForUpdates();
        QTRY_VERIFY(app.updateDialog() && app.updateDialog()->isVisible());
        QVERIFY(appcast::DialogView{app.updateDialog()}.click("openReleasePageButton"));
        QTRY_VERIFY(!app.updateDialog());
        QCOMPARE(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://releases.example.org/sovri/1.2.1"))});
    }

    void updateDialogAnswersOtherOutcomes()
    {
        appcast::FeedRig feed;
        // The feed's only release is 1.2.0, which this program does not count as newer: the answer
        // is \"up to date\" and no offer.
        feed.answer = appcast::feed({appcast::release("120", "1.2.0")});
        SovriApp& app = makeWithFeed(feed);
        QTRY_COMPARE(app.localization().locale(), QStringLiteral("zh-Hans"));
        app.checkForUpdates();
        QTRY_VERIFY(app.updateDialog() && app.updateDialog()->isVisible());
        QCOMPARE(appcast::DialogView{app.updateDialog()}.text("message"), QStringLiteral("Sovri 已是最新版本。"));
        QVERIFY(!appcast::DialogView{app.updateDialog()}.shows("headline"));
        QVERIFY(!appcast::DialogView{app.updateDialog()}.shows("offerButtons"));
        QVERIFY(appcast::DialogView{app.updateDialog()}.shows("closeButtons"));

        // An answer while it is open is shown in the same dialog.
        QPointer<QQuickWindow> shown = app.updateDialog();
        // Replaced before the second check, so that the same open dialog goes from \"up to date\"
        // to a failure. The QPointer above would turn null if the dialog were made anew and the
        // old one deleted.
        feed.server.setHandler([](const RecordedRequest&) { return ScriptedResponse::json("", 404); });
        app.checkForUpdates();
        QTRY_VERIFY(appcast::DialogView{shown}.text("message").startsWith(QStringLiteral("无法检查更新：")));
        QCOMPARE(app.updateDialog(), shown.data());
        QCOMPARE(appcast::DialogView{shown}.text("message"),
                 QStringLiteral("无法检查更新：") + AppUpdateCheckError(AppUpdateCheckError::Kind::httpStatus, 404).errorDescription());

        // The dialog speaks the interface language, and follows a switch while it is open.
        app.session().preferencesObject()->setAppLanguage(QStringLiteral("english"));
        QTRY_VERIFY(appcast::DialogView{shown}.text("message").startsWith(QStringLiteral("Could not check for updates: ")));
        QCOMPARE(appcast::DialogView{shown}.text("closeButton"), QStringLiteral("OK"));
        QVERIFY(appcast::DialogView{shown}.click("closeButton"));
        QTRY_VERIFY(!app.updateDialog());
    }

    // Most runs never open them: the settings window and the tray's panel are made when first
    // asked for, in the language of that moment, and then kept.
    void theSettingsWindowAndThePanelAreMadeWhenFirstAskedFor()
    {
        SovriApp& app = make();
        app.finishLaunching();
        QVERIFY(waitStarted());
        // The has… queries only look, while settingsWindow() and panelWindow() make the window
        // when there is none. Calling those here would spoil what is being tested.
        QVERIFY(!app.hasSettingsWindow());
        QVERIFY(!app.hasPanelWindow());
        app.session().preferencesObject()->setAppLanguage(QStringLiteral("english"));
        QTRY_COMPARE(app.localization().locale(), QStringLiteral("en"));
        // Hiding a panel that was never made must not make one.
        app.hidePanel();
        QVERIFY(!app.hasPanelWindow());

        app.showSettings();
        QVERIFY(app.hasSettingsWindow());
        QPointer<QQuickWindow> settings = app.settingsWindow();
        QVERIFY(settings->isVisible());
        QCOMPARE(settings->title(), QStringLiteral("Settings"));
        QVERIFY(!app.hasPanelWindow());
        settings->hide();
        app.showSettings();
        QCOMPARE(app.settingsWindow(), settings.data());
        QVERIFY(settings->isVisible());

        // Asking for the panel makes it but does not show it, and asking again returns the same
        // window.
        QPointer<QQuickWindow> panel = app.panelWindow();
        QVERIFY(panel);
        QCOMPARE(panel->objectName(), QStringLiteral("panel"));
        QVERIFY(!panel->isVisible());
        QCOMPARE(app.panelWindow(), panel.data());
    }

    // The commands another process names (a launch's action argument, ActivateAction): each does
    // what its tray menu item does, once, and nothing else.
    void eachActionRunsItsCommandOnce_data()
    {
        QTest::addColumn<ApplicationAction>("action");
        // These texts must match, letter for letter, what the effects lambda below reports.
        QTest::addColumn<QString>("effect");
        QTest::newRow("open") << ApplicationAction::open << "main window";
        QTest::newRow("toggle-dictation") << ApplicationAction::toggleDictation << "capture dictation";
        QTest::newRow("toggle-translation") << ApplicationAction::toggleTranslation << "capture translation";
        QTest::newRow("paste-last-result") << ApplicationAction::pasteLastResult << "paste 上次的结果";
        QTest::newRow("check-for-updates") << ApplicationAction::checkForUpdates << "update dialog";
        QTest::newRow("settings") << ApplicationAction::settings << "settings";
        QTest::newRow("quit") << ApplicationAction::quit << "quit";
    }

    void eachActionRunsItsCommandOnce()
    {
        QFETCH(ApplicationAction, action);
        QFETCH(QString, effect);
        // With an updater that runs, so that the update check has something to show.
        appcast::FeedRig feed;
        feed.answer = appcast::feed({appcast::release("120", "1.2.0")});
        SovriApp& app = makeWithFeed(feed);
        QTRY_VERIFY(app.session().hasFinishedStartup());
        app.session().setLastResult(QStringLiteral("上次的结果"));
        // Hidden first, so that a visible main window afterwards can only be the action's doing.
        app.mainWindow()->hide();
        QStringList signalled;
        connect(&app, &SovriApp::captureToggleRequested, this, [&signalled](CaptureMode mode) {
            signalled << (mode == CaptureMode::dictation ? QStringLiteral("capture dictation")
                                                         : QStringLiteral("capture translation"));
        });
        connect(&app, &SovriApp::quitRequested, this, [&signalled] { signalled << QStringLiteral("quit"); });
        // Collects what has happened so far, anew on each call. Signals and deliveries are listed
        // once per occurrence, so a command that ran twice shows up as two entries and fails the
        // comparison with a single one.
        const auto effects = [&] {
            QStringList seen = signalled;
            if (app.mainWindow()->isVisible())
                seen << QStringLiteral("main window");
            // Asked in this order because settingsWindow() would make the window that the check is
            // looking for.
            if (app.hasSettingsWindow() && app.settingsWindow()->isVisible())
                seen << QStringLiteral("settings");
            if (app.updateDialog() && app.updateDialog()->isVisible())
                seen << QStringLiteral("update dialog");
            for (qsizetype i = 0; i < m_twins->log->count(QStringLiteral("textDelivery.deliver")); ++i)
                seen << QStringLiteral("paste 上次的结果");
            return seen;
        };
        QCOMPARE(effects(), QStringList());

        app.perform(action);
        QTRY_VERIFY(!effects().isEmpty());
        // Leaves time for a second effect to turn up after the first, so that the exact comparison
        // also catches repeats and side effects.
        QTest::qWait(100);
        QCOMPARE(effects(), QStringList{effect});
        // The lambdas write to a local list, while the program lives on until cleanup. Without
        // this, a signal during its teardown would reach a list that no longer exists.
        disconnect(&app, nullptr, this, nullptr);
    }

    // One named before the session has started waits for it, and then runs once.
    void anActionBeforeTheStartWaitsForIt()
    {
        SovriApp& app = make();
        auto gate = std::make_shared<Gate>();
        m_twins->preferences->loadScript.push(std::nullopt, gate);
        QSignalSpy toggles(&app, &SovriApp::captureToggleRequested);
        app.finishLaunching();
        app.performOnceStarted(ApplicationAction::toggleTranslation);
        QTRY_VERIFY(gate->arrivals() > 0);
        // The load is held at the gate, so the session cannot have started; the 50 ms would expose
        // an action that did not wait.
        QTest::qWait(50);
        QCOMPARE(toggles.count(), 0);
        gate->open();
        QTRY_COMPARE(toggles.count(), 1);
        QCOMPARE(toggles.constFirst().constFirst().value<CaptureMode>(), CaptureMode::translation);
        QTest::qWait(50);
        QCOMPARE(toggles.count(), 1);
        // Once started, at once.
        app.performOnceStarted(ApplicationAction::toggleDictation);
        // No event loop runs between the call and this check, so the signal must come from within
        // the call.
        QCOMPARE(toggles.count(), 2);
    }

    void languageSwitchesWithoutARestart()
    {
        SovriApp& app = make();
        app.finishLaunching();
        QVERIFY(waitStarted());
        app.session().preferencesObject()->setAppLanguage(QStringLiteral("simplifiedChinese"));
        QTRY_COMPARE(app.localization().locale(), QStringLiteral("zh-Hans"));
        QCOMPARE(app.settingsWindow()->title(), QStringLiteral("设置"));
        app.session().preferencesObject()->setAppLanguage(QStringLiteral("english"));
        QTRY_COMPARE(app.localization().locale(), QStringLiteral("en"));
        // The window was made in Chinese just above and is not made again, so its title has to
        // follow the switch. It is compared without a wait: once the locale reads \"en\", the
        // title must already be right.
        QCOMPARE(app.settingsWindow()->title(), QStringLiteral("Settings"));
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The tests hide and close windows; with the default, losing the last one could make Qt quit
    // the application in the middle of a test.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before any Qt Quick Controls are loaded, hence before the first
    // test makes a program.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
