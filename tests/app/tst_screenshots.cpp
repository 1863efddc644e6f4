// Pictures of the program's windows over the fixture session, for people to look at: the main,
// settings and panel windows, light and dark, in Chinese and English, written to build/screenshots/.
// Later views add their windows to the table.
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace sovri;

class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    void windows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        for (const char* language : {"zh-Hans", "en"})
            for (const char* appearance : {"light", "dark"})
                QTest::addRow("%s-%s", language, appearance) << QString::fromLatin1(language) << QString::fromLatin1(appearance);
    }

    void windows()
    {
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), language);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_APPEARANCE"), appearance);
        SessionTwins twins;
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(twins.dependencies(), environment, updates);
        // The fixture's appearance is applied at the end of the start-up.
        app.finishLaunching();
        QTRY_COMPARE(app.session().colorScheme(), appearance);
        const bool dark = appearance == QLatin1String("dark");
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QList<std::pair<QString, QQuickWindow*>> windows = {
            {QStringLiteral("main"), app.mainWindow()},
            {QStringLiteral("settings"), app.settingsWindow()},
            {QStringLiteral("panel"), app.panelWindow()},
        };
        for (const auto& [name, window] : windows) {
            QVERIFY2(window, qPrintable(name));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTest::qWait(50);
            const QImage image = window->grabWindow();
            QVERIFY2(!image.isNull(), qPrintable(name));
            // A corner shows the window's background, which is the theme's.
            const QColor corner = image.pixelColor(2, 2);
            QVERIFY2(dark ? corner.lightness() < 64 : corner.lightness() > 192,
                     qPrintable(QStringLiteral("%1: %2").arg(name, corner.name())));
            const QString path = folder.filePath(QStringLiteral("%1-%2-%3.png").arg(name, language, appearance));
            QVERIFY2(image.save(path), qPrintable(path));
            window->hide();
        }
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ScreenshotsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
