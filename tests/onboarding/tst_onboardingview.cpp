// The guide's view in the main window of a fixture program, offscreen: Return presses the
// primary button only while it is enabled and never while the recorder reads keys, the close
// button hides the guide without completing it.
#include "tests/support/QuickItems.h"
#include "tests/support/Settle.h"

#include "app/SovriApplication.h"
#include "app/dependencies/AppDependencies.h"
#include "app/onboarding/OnboardingController.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

using namespace sovri;

namespace {

// X key codes (evdev + 8) and symbols, as the X server reports them.
constexpr quint32 returnCode = 36, returnSymbol = 0xff0d;

void pressReturn(QWindow* window)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, returnCode, returnSymbol, 0, QStringLiteral("\r"));
        QCoreApplication::sendEvent(window, &event);
    }
}

}  // namespace

class OnboardingViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;
    QQuickWindow* m_window = nullptr;
    OnboardingController* m_flow = nullptr;

    AppSession& session() { return m_app->session(); }
    QQuickItem* item(const QString& name) { return findItem(m_window->contentItem(), name); }

    // The fixture program with the guide on `step`.
    void open(const QString& step)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_REDUCE_MOTION"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_ONBOARDING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_ONBOARDING_STEP"), step);
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(AppDependencies::fixture(environment), environment, *m_updates);
        m_app->finishLaunching();
        QTRY_VERIFY(session().isOnboardingPresented());
        m_window = m_app->mainWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QQuickItem* view = nullptr;
        QTRY_VERIFY((view = item(QStringLiteral("onboardingView"))));
        m_flow = view->property("controller").value<OnboardingController*>();
        QVERIFY(m_flow);
        QTRY_COMPARE(m_flow->stepName(), step);
    }

private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }
    void cleanup()
    {
        m_flow = nullptr;
        m_app.reset();
        m_updates.reset();
        settlePostedEvents();
    }

    // The fixture's privacy step counts as confirmed: Return goes on, and saves the new step.
    // On the speech step the button is off and Return does nothing.
    void returnPressesTheEnabledButton()
    {
        open(QStringLiteral("privacy"));
        QTRY_VERIFY(m_flow->isPrimaryEnabled());
        pressReturn(m_window);
        QTRY_COMPARE(m_flow->step(), OnboardingStep::speech);
        QCOMPARE(session().preferences().onboardingStepIndex, std::optional<qint64>(1));
        QVERIFY(!m_flow->isPrimaryEnabled());
        pressReturn(m_window);
        QTest::qWait(50);
        QCOMPARE(m_flow->step(), OnboardingStep::speech);
    }

    // While the recorder reads keys, Return is its own: the step stays and the button is not
    // pressed, though it is enabled.
    void returnIsRecordedOnTheShortcutStep()
    {
        open(QStringLiteral("shortcut"));
        QTRY_VERIFY(item(QStringLiteral("shortcutCapture")));
        QTRY_VERIFY(item(QStringLiteral("shortcutCapture"))->hasActiveFocus());
        QVERIFY(m_flow->isPrimaryEnabled());
        pressReturn(m_window);
        QTest::qWait(50);
        QCOMPARE(m_flow->step(), OnboardingStep::shortcut);
        QVERIFY(!m_flow->isShortcutSaving());
        QVERIFY(session().isShortcutConfigurationActive());
    }

    // The meter turns green by the test's own rule, also at exactly the pass level.
    void theMeterPassesWhereTheTestDoes()
    {
        open(QStringLiteral("speech"));
        QQuickItem* bar = nullptr;
        QTRY_VERIFY((bar = item(QStringLiteral("levelBar"))));
        const auto colourAt = [&](float level) {
            session().setOnboardingMicrophoneLevel(level);
            return bar->property("color").value<QColor>();
        };
        const QColor failing = colourAt(0);
        const QColor passing = colourAt(1);
        QVERIFY(failing != passing);
        const float pass = AppSession::microphoneTestPassLevel;
        QCOMPARE(colourAt(pass), passing);
        QCOMPARE(colourAt(std::nextafter(pass, 0.0f)), failing);
    }

    // Closing hides the guide and ends the recording; it completes nothing.
    void theCloseButtonHidesTheGuide()
    {
        open(QStringLiteral("shortcut"));
        QTRY_VERIFY(session().isShortcutConfigurationActive());
        QQuickItem* close = item(QStringLiteral("closeGuideButton"));
        QVERIFY(close);
        const QPointF centre = close->mapToScene(QPointF(close->width() / 2, close->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QTRY_VERIFY(!session().isOnboardingPresented());
        QVERIFY(!session().isShortcutConfigurationActive());
        QVERIFY(!session().preferences().hasCompletedOnboarding);
        QCOMPARE(session().preferences().onboardingStepIndex, std::optional<qint64>(3));
        QTRY_VERIFY(!item(QStringLiteral("onboardingView")));
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    OnboardingViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onboardingview.moc"
