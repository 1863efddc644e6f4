// The tray panel's X11 workspace against a headless desktop with openbox: the answers its worker
// reads, the activations it hears, and a display that goes away under it.
#include "HeadlessDesktop.h"
#include "tests/app/HelperWindow.h"
#include "tests/support/VirtualClock.h"

#include "app/panel/MenuBarPanelFocus.h"
#include "app/panel/X11PanelWorkspace.h"
#include "linux/x11/X11Desktop.h"

#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sovri;

namespace {

constexpr int windowTimeout = 40000;

std::optional<qint32> frontmostOf(X11PanelWorkspace& workspace)
{
    return QCoro::waitFor(workspace.frontmostProcess());
}

PanelApplicationState stateOf(X11PanelWorkspace& workspace, qint32 pid)
{
    return QCoro::waitFor(workspace.application(pid));
}

}  // namespace

class PanelWorkspaceTest : public QObject {
    Q_OBJECT

private slots:
    void answersComeFromTheDesktop()
    {
        SOVRI_REQUIRE_DESKTOP();
        HelperWindow editor(QStringLiteral("Helper editor"), QStringLiteral("normal"), QRect(700, 380, 320, 200));
        HelperWindow palette(QStringLiteral("Helper palette"), QStringLiteral("utility"), QRect(700, 100, 200, 150));
        QTRY_VERIFY_WITH_TIMEOUT(editor.window() && palette.window(), windowTimeout);
        // Asked again until it acts: a request that reaches the window manager before it has taken
        // the window over is dropped.
        const auto bringToFront = [](unsigned long window) {
            return QTest::qWaitFor([&] {
                X11Desktop::shared().activate(quint32(window));
                QTest::qWait(200);
                return X11Desktop::shared().activeWindow() == window;
            }, windowTimeout);
        };
        QVERIFY(bringToFront(*palette.window()));
        X11PanelWorkspace workspace;
        QSignalSpy activations(&workspace, &PanelWorkspace::applicationActivated);
        workspace.startObserving();
        QTRY_VERIFY_WITH_TIMEOUT(workspace.isObserving(), windowTimeout);

        // The user brings the editor to the front: heard, and read back as in front.
        QVERIFY(bringToFront(*editor.window()));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(activations.cbegin(), activations.cend(), [&](const QList<QVariant>& signal) {
            return signal.at(0).value<std::optional<qint32>>() == editor.pid();
        }), windowTimeout);
        QCOMPARE(frontmostOf(workspace), std::optional<qint32>(editor.pid()));

        // A normal window makes a regular application, a skip-taskbar utility an accessory, and a
        // process without a window (this one) none.
        const PanelApplicationState editorState = stateOf(workspace, editor.pid());
        QVERIFY(editorState.running && editorState.regular);
        const PanelApplicationState paletteState = stateOf(workspace, palette.pid());
        QVERIFY(paletteState.running && !paletteState.regular);
        QVERIFY(!stateOf(workspace, qint32(QCoreApplication::applicationPid())).running);

        // An activation asked through the workspace comes before the reads after it.
        workspace.activate(palette.pid());
        QTRY_COMPARE_WITH_TIMEOUT(frontmostOf(workspace), std::optional<qint32>(palette.pid()), windowTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(activations.constLast().at(0).value<std::optional<qint32>>() == palette.pid(),
                                 windowTimeout);

        // An ended application no longer runs.
        const qint32 ended = editor.pid();
        editor.end();
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf(workspace, ended).running, windowTimeout);
    }

    // The display goes away: the watch stops (its closed socket would wake it forever), reads
    // answer at once as an empty desktop, and an action from the panel runs without a wait.
    void aLostDisplayAnswersAsAnEmptyDesktop()
    {
        SOVRI_REQUIRE_DESKTOP();
        HeadlessDesktop other(HeadlessDesktop::Options{.x11 = true, .windowManager = true});
        QVERIFY2(other.start(), qPrintable(other.failure()));
        HelperWindow here(QStringLiteral("Helper here"), QStringLiteral("normal"), QRect(100, 100, 200, 150));
        QTRY_VERIFY_WITH_TIMEOUT(here.window().has_value(), windowTimeout);

        auto workspace = std::make_shared<X11PanelWorkspace>(other.display().toUtf8());
        MenuBarPanelFocus focus(workspace, std::make_shared<VirtualClock>());
        focus.startObservingActivations();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->isObserving(), windowTimeout);
        // The other display, not this program's: nothing of it is listed there.
        QVERIFY(!stateOf(*workspace, here.pid()).running);
        QVERIFY(frontmostOf(*workspace) != here.pid());

        other.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->isObserving(), windowTimeout);
        QCOMPARE(frontmostOf(*workspace), std::optional<qint32>());
        QVERIFY(!stateOf(*workspace, here.pid()).running);
        int runs = 0;
        focus.performInTargetApplication([&] { ++runs; });
        QTRY_COMPARE(runs, 1);
        focus.rememberFrontmostApplication();
        QTest::qWait(100);
        QCOMPARE(runs, 1);
        QCOMPARE(focus.targetApplication(), std::optional<qint32>());
    }
};

SOVRI_DESKTOP_TEST_MAIN(PanelWorkspaceTest, sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true})
#include "tst_panelworkspace.moc"
