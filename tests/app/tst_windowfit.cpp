// Windows inside the available area of their screen, frame included, never below their minimum:
// the rule as a table, and the program's windows (main, settings, update dialog) offscreen on
// three screens of the sizes of a laptop, a small netbook and one smaller than the main window's
// minimum.
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/platform/WindowScreenFit.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QFile>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

namespace {

// Side by side: 1280 by 800, 1024 by 700 and 800 by 560.
const QList<QRect> screenAreas = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 700), QRect(2304, 0, 800, 560)};

// Writes the areas as JSON for Qt's offscreen platform. The first entry gets no leading comma; the
// second becomes a comma and then screen-1 at x 1280, y 0, 1024 by 700. The frame margins are
// turned on so that a window's outer and inner sizes differ, by 4 pixels along each axis in the
// table below.
QByteArray offscreenConfiguration()
{
    QByteArray screens;
    for (qsizetype index = 0; index < screenAreas.size(); ++index) {
        const QRect& area = screenAreas.at(index);
        screens += QStringLiteral("%1{\"name\": \"screen-%2\", \"x\": %3, \"y\": %4, \"width\": %5, \"height\": %6}")
                       .arg(index ? QStringLiteral(", ") : QString())
                       .arg(index)
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())
                       .toUtf8();
    }
    return "{\"windowFrameMargins\": true, \"screens\": [" + screens + "]}";
}

// Looks a screen up by its exact geometry, so the tests do not depend on the order in which Qt
// lists screens. Gives null when none matches, which the caller checks.
QScreen* screenWithArea(const QRect& area)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry() == area)
            return screen;
    return nullptr;
}

}  // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    // The application is given this object by reference, so it has to outlive it. Declared before
    // it, it is also destroyed after it.
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;

private slots:
    // Stops the run early if another platform was loaded or the configuration was not taken up,
    // since the positions in the tables would then mean nothing.
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QTRY_COMPARE(QGuiApplication::screens().size(), screenAreas.size());
    }
    // Runs after each row. The application goes first because it uses the other two, and the
    // events posted by its end are handled while those still exist. After rows of the plain rule
    // the pointers are null and the resets do nothing.
    void cleanup()
    {
        m_app.reset();
        settlePostedEvents();
        m_twins.reset();
        m_updates.reset();
    }

    // The geometry and the result are without the frame, while the available area must hold the
    // window with it. Margins are in the order left, top, right, bottom.
    void theRule_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QSize none(16777215, 16777215);  // QWindow's "no maximum"
        const QMargins frame(4, 30, 4, 4);
        const QRect laptop(0, 0, 1280, 800);
        QTest::newRow("inside") << QRect(100, 40, 1080, 700) << frame << QSize(988, 658) << none << laptop
                                << QRect(100, 40, 1080, 700);
        // The bottom edge is at 70 + 750 = 820, 20 past the area's 800, so y becomes 50. In the
        // next row the frame adds 4 below, and y becomes 46.
        QTest::newRow("too low: moved up")
            << QRect(100, 70, 1080, 750) << QMargins() << QSize(988, 658) << none << laptop << QRect(100, 50, 1080, 750);
        QTest::newRow("too low with its frame") << QRect(100, 70, 1080, 750) << frame << QSize(988, 658) << none << laptop
                                                << QRect(100, 46, 1080, 750);
        // The right edge with its frame is 900 + 600 + 4 = 1504, 224 too far, which gives x = 676.
        // The title bar needs 30 above, so y = 30. The empty minimum sets no lower bound.
        QTest::newRow("too far right and up") << QRect(900, -20, 600, 400) << frame << QSize() << none << laptop
                                              << QRect(676, 30, 600, 400);
        QTest::newRow("too large: shrunk to the area")
            << QRect(0, 0, 1080, 750) << QMargins() << QSize(988, 658) << none << QRect(1280, 0, 1024, 700)
            << QRect(1280, 0, 1024, 700);
        // Inside the frame 792 by 526 remain, less than the minimum of 988 by 658. The minimum
        // wins and the window runs over on the right and below, keeping its title bar in reach at
        // 2304 + 4 and 0 + 30.
        QTest::newRow("below its minimum: the minimum, top-left in")
            << QRect(2400, 100, 1080, 750) << frame << QSize(988, 658) << none << QRect(2304, 0, 800, 560)
            << QRect(2308, 30, 988, 658);
        // Equal minimum and maximum leave no room to shrink. The height of 580 exceeds the area's
        // 500, so the window moves to the area's top at 24.
        QTest::newRow("fixed size kept")
            << QRect(0, 300, 620, 580) << QMargins() << QSize(620, 580) << QSize(620, 580) << QRect(0, 24, 1280, 500)
            << QRect(0, 24, 620, 580);
        // The area begins at 32 below the panel and the frame takes 30 more, so y becomes 62.
        // Measuring from the screen's edge would give 30.
        QTest::newRow("the area of a panel at the top")
            << QRect(50, 0, 400, 300) << frame << QSize() << none << QRect(0, 32, 1280, 768) << QRect(50, 62, 400, 300);
    }
    void theRule()
    {
        QFETCH(QRect, geometry);
        QFETCH(QMargins, frame);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(WindowScreenFit::fitted(geometry, frame, minimum, maximum, available), fitted);
    }

    void programWindowsFitTheirScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("screen");
        // Where the window was before this show (the window manager placed it, or the user moved
        // it): none for its first show.
        QTest::addColumn<QPoint>("before");
        QTest::addColumn<QSize>("size");
        // Marks a row without an earlier position; (0, 0) could not serve, being a position a
        // window can have.
        const QPoint first(-1, -1);
        QTest::newRow("main, laptop, first show") << "main" << 0 << first << QSize(1080, 750);
        QTest::newRow("main, laptop, placed at y = 70") << "main" << 0 << QPoint(100, 70) << QSize(1080, 750);
        // The wanted 1080 by 750 is too large both ways, so the window fills the screen less its
        // frame. The next screen is below the minimum, and there the minimum stays. Positions are
        // relative to the screen's available area.
        QTest::newRow("main, netbook") << "main" << 1 << QPoint(20, 20) << QSize(1024 - 4, 700 - 4);
        QTest::newRow("main, smaller than its minimum") << "main" << 2 << QPoint(20, 20) << QSize(988, 658);
        // The settings window's height is its tab's.
        QTest::newRow("settings, laptop, first show") << "settings" << 0 << first << QSize();
        QTest::newRow("settings, laptop, placed low") << "settings" << 0 << QPoint(600, 500) << QSize();
        QTest::newRow("settings, smaller than it") << "settings" << 2 << QPoint(400, 200) << QSize();
        QTest::newRow("update dialog, laptop, first show") << "updateDialog" << 0 << first << QSize();
    }
    void programWindowsFitTheirScreen()
    {
        QFETCH(QString, window);
        QFETCH(int, screen);
        QFETCH(QPoint, before);
        QFETCH(QSize, size);
        QScreen* target = screenWithArea(screenAreas.at(screen));
        QVERIFY(target);
        const QRect available = target->availableGeometry();

        m_twins = std::make_unique<SessionTwins>();
        // An empty configuration has no feed address, so no check can start and the dialog's
        // signal comes from the test alone.
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), QProcessEnvironment(), *m_updates);
        SovriApp& app = *m_app;
        app.finishLaunching();
        QTRY_VERIFY(app.session().hasFinishedStartup());
        QQuickWindow* shown = nullptr;
        // The update dialog is opened by emitting the signal that a check without a newer version
        // ends with, so no server is needed.
        const auto show = [&] {
            if (window == u"main")
                app.showMainWindow();
            else if (window == u"settings")
                app.showSettings();
            else
                emit m_updates->upToDate();
        };
        const auto windowOf = [&]() -> QQuickWindow* {
            if (window == u"main")
                return app.mainWindow();
            if (window == u"settings")
                return app.settingsWindow();
            return app.updateDialog();
        };
        // The main window's first show is the launch's.
        if (window != u"main")
            show();
        // The assignment is intended: the window may not exist yet, so it is looked up again on
        // every try and a null one is not asked for its visibility.
        QTRY_VERIFY((shown = windowOf()) && shown->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        if (before != QPoint(-1, -1)) {
            // The window is moved while hidden, so that the following show meets it at the given
            // place and has to correct it.
            shown->hide();
            shown->setPosition(available.topLeft() + before);
            show();
            QTRY_VERIFY(shown->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(shown));
        } else {
            // A first show centres it (across: the settings window takes its tab's height once
            // shown, and grows down from there).
            QTRY_COMPARE(shown->frameGeometry().center().x(), available.center().x());
        }
        // Waits, as the correction may come after the window is exposed. Even on the smallest
        // screen the centre stays inside: a frame 992 wide from x = 2304 has it near 2800, and the
        // screen reaches to 3103.
        QTRY_COMPARE(QGuiApplication::screenAt(shown->frameGeometry().center()), target);

        const QRect frame = shown->frameGeometry();
        const QSize minimum = shown->minimumSize();
        QVERIFY2(shown->width() >= minimum.width() && shown->height() >= minimum.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(shown->width()).arg(shown->height())));
        // An empty QSize is not valid, so rows without an expected size skip this.
        if (size.isValid())
            QCOMPARE(shown->size(), size);
        // Inside the area along each axis where its minimum fits, else from the area's start.
        const QSize smallest = minimum + (frame.size() - shown->size());
        const QString where = QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
        if (smallest.width() <= available.width())
            QVERIFY2(frame.left() >= available.left() && frame.right() <= available.right(), qPrintable(where));
        else
            QCOMPARE(frame.left(), available.left());
        if (smallest.height() <= available.height())
            QVERIFY2(frame.top() >= available.top() && frame.bottom() <= available.bottom(), qPrintable(where));
        else
            QCOMPARE(frame.top(), available.top());
    }
};

// Written out instead of using QTEST_MAIN because the platform variable has to be set before the
// application object exists. The folder is declared first and so is removed after the application
// has gone.
int main(int argc, char** argv)
{
    // The screens come from the platform's configuration, read as the application starts.
    QTemporaryDir folder;
    QFile configuration(folder.filePath(QStringLiteral("screens.json")));
    if (!folder.isValid() || !configuration.open(QIODevice::WriteOnly) || configuration.write(offscreenConfiguration()) < 0)
        return 2;
    // Closing writes out what is still buffered; otherwise the platform could read an empty or
    // partial file.
    configuration.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configuration.fileName().toUtf8());
    QApplication application(argc, argv);
    // Rows hide and destroy their windows, and closing the last one would otherwise ask the
    // application to quit while rows are still to run.
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    WindowFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"
