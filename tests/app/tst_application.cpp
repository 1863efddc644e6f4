// The program object over call-logging twins, offscreen: the main window's first task, the quit
// sequence with its termination hook, and the interface language switched while it runs.
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/localization/Localization.h"
#include "app/session/AppSession.h"
#include "app/session/SessionPreferences.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace sovri;

namespace {

LocalModelStatus downloading()
{
    LocalModelStatus status;
    status.state = LocalModelState::downloading;
    return status;
}

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;

    SovriApp& make(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        m_app.reset();
        m_twins = std::make_unique<SessionTwins>();
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *m_updates);
        return *m_app;
    }

    bool waitStarted() { return QTest::qWaitFor([this] { return m_app->session().isStarted(); }, 5000); }

private slots:
    void cleanup()
    {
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
        QVERIFY(!app.hasTerminationHook());
    }

    void quitBeforeTheFirstTaskEndsAtOnce()
    {
        SovriApp& app = make();
        QSignalSpy quit(&app, &SovriApp::quitRequested);
        app.requestQuit();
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
        m_twins->intelligence->pauseScript.push(Done{}, gate);
        QSignalSpy quit(&app, &SovriApp::quitRequested);
        app.requestQuit();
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
        QVERIFY(quit.wait(8000));
        QCOMPARE(quit.count(), 1);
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
        QTRY_VERIFY(gate->arrivals() > 0);
        // What closing does with a tray host; without one (offscreen) closing only minimises.
        app.mainWindow()->hide();
        gate->open();
        QVERIFY(waitStarted());
        QTRY_COMPARE(m_twins->log->count(QStringLiteral("hotkeys.start")), 1);
        app.showMainWindow();
        QVERIFY(app.mainWindow()->isVisible());
        QTest::qWait(50);
        QCOMPARE(m_twins->log->count(QStringLiteral("preferences.load")), 1);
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
        QCOMPARE(app.settingsWindow()->title(), QStringLiteral("Settings"));
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
