// Pictures of the program's windows over the fixture session, for people to look at: the main,
// settings and panel windows, light and dark, in Chinese and English, written to build/screenshots/.
// Later views add their windows to the table. The capture HUD: every screen the fixture stages for
// it, in both languages, plain and with each accessibility variant, drawn light and dark, which
// must give the same pixels (the HUD is dark whatever the appearance).
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "linux/panels/FloatingPanelController.h"
#include "app/platform/DesktopSystemPresentation.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace sovri;

namespace {

// Every screen of the fixture's "hud-" presentations.
const QStringList hudPresentations = {
    QStringLiteral("waiting"),        QStringLiteral("preparing-speech"),  QStringLiteral("recording"),
    QStringLiteral("timer"),          QStringLiteral("hands-free"),        QStringLiteral("silent"),
    QStringLiteral("dictating"),      QStringLiteral("translating"),       QStringLiteral("processing"),
    QStringLiteral("processing-translation"), QStringLiteral("delivered-fallback"), QStringLiteral("error"),
    QStringLiteral("error-long"),     QStringLiteral("recovery"),       QStringLiteral("dictionary-learned"),
};

// The instant the pictures hold the HUD at (milliseconds since 1970): 2.4 s after the HUD clock's
// anchor, the cursors are on and the shimmer's band is in the middle of its text.
constexpr double hudPinnedTime = 978307200000.0 + 2400.0;

}  // namespace

class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    // The tasks the case's session cancelled as it went end through posted events.
    void cleanup() { settlePostedEvents(); }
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
        const auto shoot = [&](const QString& name, QQuickWindow* window) {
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
        };
        shoot(QStringLiteral("main"), app.mainWindow());
        shoot(QStringLiteral("settings"), app.settingsWindow());
        shoot(QStringLiteral("panel"), app.panelWindow());
        // The update dialog's answers, as the controller gives them (it never runs in the fixture).
        emit updates.updateOffered(QStringLiteral("1.2.1"));
        shoot(QStringLiteral("update-offer"), app.updateDialog());
        QTRY_VERIFY(!app.updateDialog());
        emit updates.upToDate();
        shoot(QStringLiteral("update-current"), app.updateDialog());
    }

    void hud_data()
    {
        QTest::addColumn<QString>("presentation");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("variant");
        for (const QString& presentation : hudPresentations)
            for (const char* language : {"zh-Hans", "en"})
                for (const char* variant : {"", "reduce-motion", "increase-contrast", "reduce-transparency"})
                    QTest::addRow("%s-%s%s%s", qPrintable(presentation), language, *variant ? "-" : "", variant)
                        << presentation << QString::fromLatin1(language) << QString::fromLatin1(variant);
    }

    void hud()
    {
        QFETCH(QString, presentation);
        QFETCH(QString, language);
        QFETCH(QString, variant);
        QImage pictures[2];
        for (const int dark : {0, 1}) {
            pictures[dark] = hudPicture(presentation, language, variant, dark != 0);
            QVERIFY2(!pictures[dark].isNull(), dark ? "dark" : "light");
        }
        QCOMPARE(pictures[1].size(), pictures[0].size());
        QVERIFY2(pictures[0] == pictures[1], "the HUD differs between light and dark");
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = folder.filePath(QStringLiteral("hud-%1-%2%3.png")
                                                 .arg(presentation, language == QLatin1String("en") ? QStringLiteral("en")
                                                                                                    : QStringLiteral("zh"),
                                                      variant.isEmpty() ? QString() : QStringLiteral("-") + variant));
        QVERIFY2(pictures[0].save(path), qPrintable(path));
    }

private:
    // The HUD panel of a program started on the fixture's `hud-<presentation>` screen.
    static QImage hudPicture(const QString& presentation, const QString& language, const QString& variant, bool dark)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), language);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_APPEARANCE"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), QStringLiteral("hud-") + presentation);
        if (variant == QLatin1String("reduce-motion"))
            environment.insert(QStringLiteral("SOVRI_FIXTURE_REDUCE_MOTION"), QStringLiteral("1"));
        if (variant == QLatin1String("increase-contrast"))
            environment.insert(QStringLiteral("SOVRI_FIXTURE_INCREASE_CONTRAST"), QStringLiteral("1"));
        if (variant == QLatin1String("reduce-transparency"))
            environment.insert(QStringLiteral("SOVRI_FIXTURE_REDUCE_TRANSPARENCY"), QStringLiteral("1"));
        SessionTwins twins;
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(twins.dependencies(), environment, updates);
        QQuickWindow* panel = app.session().hudController().panel();
        if (!panel || panel->contentItem()->childItems().isEmpty()) {
            qWarning() << "the HUD was not made at start-up";
            return {};
        }
        QQuickItem* view = panel->contentItem()->childItems().constFirst();
        view->setProperty("pinnedTime", hudPinnedTime);
        app.session().start();
        if (!QTest::qWaitFor([panel] { return panel->isVisible() && panel->isExposed(); }, 5000)) {
            qWarning() << "the HUD did not show";
            return {};
        }
        // The pinned clock leaves no animation running: a few frames. Drawn over a plain desktop,
        // so that the card's translucency and shadow show.
        panel->setColor(QColor(0xC9, 0xD1, 0xDB));
        QTest::qWait(60);
        return panel->grabWindow();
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
