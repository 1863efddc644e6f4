// Pictures of the program's windows over the fixture session, for people to look at: the main,
// settings and panel windows, light and dark, in Chinese and English, written to build/screenshots/.
// Later views add their windows to the table. The capture HUD: every screen the fixture stages for
// it, in both languages, plain and with each accessibility variant, drawn light and dark, which
// must give the same pixels (the HUD is dark whatever the appearance).
#include "tests/support/PropertyText.h"
#include "tests/support/QuickItems.h"
#include "tests/app/HistoryPageHarness.h"
#include "tests/app/PageHost.h"
#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/session/SessionTwins.h"

#include "core/model/hotkeys/HotkeySignature.h"
#include "app/SovriApplication.h"
#include "app/dependencies/AppDependencies.h"
#include "app/onboarding/OnboardingAISetupModel.h"
#include "app/session/AppSession.h"
#include "linux/panels/FloatingPanelController.h"
#include "app/platform/DesktopSystemPresentation.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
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

// The instant the main window's pictures show the fixture's samples at.
const QDateTime mainPinnedNow(QDate(2026, 3, 18), QTime(15, 30), QTimeZone::utc());

// The instant the pictures hold the HUD at (milliseconds since 1970): 2.4 s after the HUD clock's
// anchor, the cursors are on and the shimmer's band is in the middle of its text.
constexpr double hudPinnedTime = 978307200000.0 + 2400.0;

}  // namespace

// Lets a whole status be one column of localModelCard_data() and come back through QFETCH.
Q_DECLARE_METATYPE(sovri::LocalModelStatus)

class ScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    // The tasks the case's session cancelled as it went end through posted events.
    void cleanup() { settlePostedEvents(); }
    // Four rows, tagged like "zh-Hans-dark". addLookRows() doesn't fit here, as it streams a name
    // before the language and the appearance and this table has no column for one.
    void windows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        for (const char* language : {"zh-Hans", "en"})
            for (const char* appearance : {"light", "dark"})
                QTest::addRow("%s-%s", language, appearance) << QString::fromLatin1(language) << QString::fromLatin1(appearance);
    }

    // One program per row gives five pictures: the main, settings and panel windows, then the
    // update dialog with two different answers. The windows are shown, grabbed and hidden one
    // after the other, so a picture doesn't depend on the window before it still being up.
    void windows()
    {
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        QProcessEnvironment environment = fixtureEnvironment(language, appearance);
        // The program is declared after the twins and the update controller it is built from.
        // Locals go in reverse order, so it is destroyed while both still exist. The other tests
        // keep the same order.
        SessionTwins twins;
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(twins.dependencies(), environment, updates);
        // The fixture's appearance is applied at the end of the start-up.
        app.finishLaunching();
        // Polls while events run, since the appearance arrives during the start-up and not by the
        // time finishLaunching() returns. A picture taken earlier could show the wrong theme.
        QTRY_COMPARE(app.session().colorScheme(), appearance);
        const bool dark = appearance == QLatin1String("dark");
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // Shows, checks, saves and hides one window. A failed check returns from the lambda alone:
        // the row is marked as failed, and the lines after the call still run.
        const auto shoot = [&](const QString& name, QQuickWindow* window) {
            QVERIFY2(window, qPrintable(name));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTest::qWait(50);
            const QImage image = window->grabWindow();
            QVERIFY2(!image.isNull(), qPrintable(name));
            // A corner shows the window's background, which is the theme's.
            const QColor corner = image.pixelColor(2, 2);
            // Lightness runs from 0 to 255. A dark background has to lie in the lowest quarter and
            // a light one in the highest, so a mid-grey of 128 fails in both looks instead of
            // passing for either.
            QVERIFY2(dark ? corner.lightness() < 64 : corner.lightness() > 192,
                     qPrintable(QStringLiteral("%1: %2").arg(name, corner.name())));
            // Gives, for example, main-zh-Hans-dark.png. The three texts are filled in by one
            // arg() call, so a '%' sequence inside one of them would not be taken for a place to
            // fill.
            const QString path = folder.filePath(QStringLiteral("%1-%2-%3.png").arg(name, language, appearance));
            QVERIFY2(image.save(path), qPrintable(path));
            window->hide();
        };
        // The twins' preferences have never seen the first-run guide, which has rows of its own:
        // it is put away, and gone, before the main window's picture.
        QTRY_VERIFY(app.session().hasFinishedStartup());
        app.session().setOnboardingPresented(false);
        app.mainWindow()->show();
        // The wait for exposure comes before the search for the guide: the window has to be
        // drawing for the guide's item to leave the tree in the ordinary way.
        QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
        QTRY_VERIFY(!findItem(app.mainWindow()->contentItem(), QStringLiteral("onboardingView")));
        shoot(QStringLiteral("main"), app.mainWindow());
        shoot(QStringLiteral("settings"), app.settingsWindow());
        shoot(QStringLiteral("panel"), app.panelWindow());
        // The update dialog's answers, as the controller gives them (it never runs in the fixture).
        emit updates.updateOffered(QStringLiteral("1.2.1"));
        shoot(QStringLiteral("update-offer"), app.updateDialog());
        // shoot() has hidden the first dialog, but updateDialog() can still return it for a while.
        // Waiting for null makes sure that the next answer is photographed in a dialog of its own
        // and not in the one before.
        QTRY_VERIFY(!app.updateDialog());
        emit updates.upToDate();
        shoot(QStringLiteral("update-current"), app.updateDialog());
    }

    // The tray panel in each state, in its tray window and on the fixture surface the main
    // window shows (its own rounded card), over the fixture's presentations and two phases the
    // test sets.
    void panel_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // Five states in four looks make twenty rows. The state is also part of the picture's
        // name.
        for (const char* state : {"ready", "listening", "permission", "failed", "enhancing"})
            addLookRows(state);
    }

    // Takes two pictures per row from one program: the tray panel's own window, then the same
    // panel view in a small window made here. The state comes from the fixture's presentation or,
    // for "failed" and "enhancing", from a phase set on the session after the start-up.
    void panel()
    {
        QFETCH(QString, state);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        QProcessEnvironment environment = fixtureEnvironment(language, appearance);
        // Two states have a presentation of their own: "listening" becomes
        // "menubar-panel-listening". The other three start from the plain "menubar-panel", and two
        // of those are told apart by the phase set further down.
        const QString presentation = state == QLatin1String("listening") || state == QLatin1String("permission")
            ? QStringLiteral("menubar-panel-") + state : QStringLiteral("menubar-panel");
        environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), presentation);
        // The session and its samples at one instant, so that the latest result's age holds still.
        auto clock = std::make_shared<VirtualClock>(QDateTime(QDate(2026, 3, 10), QTime(15, 30), QTimeZone::utc()));
        AppUpdateController updates{AppUpdateController::Configuration{}};
        // The same clock gives the samples their instant and time zone and is handed to the
        // program as its time. If the program ran on the real clock, the age of the latest result
        // would grow from one run to the next.
        SovriApp app(AppDependencies::fixture(environment, clock->now(), clock->timeZone()), environment, updates,
                     nullptr, clock);
        AppSession& session = app.session();
        app.finishLaunching();
        QTRY_COMPARE(session.colorScheme(), appearance);
        // The history is read during the start-up. Waiting for it means the phase is set, and the
        // panel drawn, with the latest result already there.
        QTRY_VERIFY(!session.recentHistoryEntries().isEmpty());
        if (state == QLatin1String("failed"))
            session.setPhase(CapturePhase::failed);
        if (state == QLatin1String("enhancing"))
            session.setPhase(CapturePhase::enhancing);
        const bool dark = appearance == QLatin1String("dark");
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // Does the work of shoot() in windows(), with two differences: the state goes into the
        // file name, and the window is left visible, so the caller hides it where that matters.
        const auto save = [&](const QString& name, QQuickWindow* window) {
            QVERIFY2(window, qPrintable(name));
            // Offscreen, the HUD of these phases can take the activation from the panel, which then
            // closes as it does on the desktop: shown again until it stays.
            QVERIFY(QTest::qWaitFor([&] {
                // This test runs again and again until it holds or ten seconds have passed. A pass
                // shows the window if it has closed, gives it 100 ms in which to close again, and
                // succeeds only if it is still visible and exposed afterwards.
                if (!window->isVisible())
                    window->show();
                QTest::qWait(100);
                return window->isVisible() && window->isExposed();
            }, 10000));
            const QImage image = window->grabWindow();
            QVERIFY2(!image.isNull(), qPrintable(name));
            const QColor corner = image.pixelColor(2, 2);
            QVERIFY2(dark ? corner.lightness() < 64 : corner.lightness() > 192,
                     qPrintable(QStringLiteral("%1: %2").arg(name, corner.name())));
            const QString path = folder.filePath(QStringLiteral("%1-%2-%3-%4.png").arg(name, state, language, appearance));
            QVERIFY2(image.save(path), qPrintable(path));
        };
        save(QStringLiteral("panel"), app.panelWindow());
        app.panelWindow()->hide();
        // The surface on the main window's backdrop, with room for its shadow.
        QQmlComponent component(&app.engine());
        // Made in the program's own engine, so the imports and the theme are the ones the running
        // program uses. The view sits 24 pixels from the left and 16 from the top, which leaves
        // backdrop at the corner that save() samples. A QML Window starts hidden; save() shows it.
        component.setData("import QtQuick\nimport Sovri\nimport Sovri.Kit\nWindow { width: 376; height: 760; "
                          "color: SovriTheme.backdrop; MenuBarPanelView { x: 24; y: 16; drawsChrome: true } }",
                          QUrl());
        // The test owns the window. It is declared after the program and is therefore destroyed
        // before the engine it was made in.
        std::unique_ptr<QObject> surface(component.create());
        QVERIFY2(surface, qPrintable(component.errorString()));
        // If the root object were not a window the cast would give null, which save() reports
        // under the picture's name.
        save(QStringLiteral("panel-surface"), qobject_cast<QQuickWindow*>(surface.get()));
    }

    // The main window's screens: the home page with the fixture's samples and without any
    // history, the consent and the error over it, and the home page in the narrowest window.
    void mainWindow_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // Seven screens in four looks. The names carry meaning for mainWindow(): the
        // "main-history" prefix picks the destination and the "-narrow" ending the window's size,
        // so a new name has to keep to that pattern.
        for (const char* screen : {"main-home", "main-home-empty", "main-consent", "main-error", "main-home-narrow",
                                   "main-history", "main-history-narrow"})
            addLookRows(screen);
    }

    // Starts the program for one screen, brings it into that state through the window or the
    // session, and takes a single picture. The settings that go through the environment have to be
    // in place before the program is built; the changes to the session come after the start-up,
    // which could otherwise overwrite them.
    void mainWindow()
    {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        QProcessEnvironment environment = fixtureEnvironment(language, appearance);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_REDUCE_MOTION"), QStringLiteral("1"));
        // The prefix covers both history screens, the wide one and the narrow one.
        if (screen.startsWith(QLatin1String("main-history")))
            environment.insert(QStringLiteral("SOVRI_FIXTURE_DESTINATION"), QStringLiteral("history"));
        SessionTwins twins;
        AppUpdateController updates{AppUpdateController::Configuration{}};
        auto clock = std::make_shared<VirtualClock>(mainPinnedNow);
        // The empty home page runs on the twins, whose history nothing here fills; the other
        // screens run on the fixture's samples. Samples and program clock share mainPinnedNow, so
        // dates and ages in the pictures are the same on any day the test is run.
        SovriApp app(screen == QLatin1String("main-home-empty") ? twins.dependencies()
                                                               : AppDependencies::fixture(environment, mainPinnedNow,
                                                                                          QTimeZone::utc()),
                     environment, updates, nullptr, clock);
        app.finishLaunching();
        QTRY_VERIFY(app.session().isStarted());
        QTRY_COMPARE(app.session().colorScheme(), appearance);
        QQuickWindow* window = app.mainWindow();
        // Applies to the narrow home page and the narrow history page. It comes before the wait
        // for exposure and the pause below, so the layout has time to settle at the new size.
        if (screen.endsWith(QLatin1String("-narrow")))
            window->resize(988, 658);
        if (screen == QLatin1String("main-home-narrow")) {
            // The narrowest window still fits the figures beside the chart: a column narrower
            // than them + 208 shows the chart below.
            QQuickItem* hero = findItem(window->contentItem(), QStringLiteral("homeHero"));
            QQuickItem* figures = findItem(window->contentItem(), QStringLiteral("figures"));
            QTRY_VERIFY(hero && figures);
            // Layout.maximumWidth is an attached property, which setProperty() can't reach;
            // QQmlProperty finds it through the item's own context, where the name Layout is
            // imported. With figures 400 wide the column may be 520 at most, below the 608 it
            // needs for the chart beside them, so "wide" has to turn false.
            QVERIFY(QQmlProperty(hero, QStringLiteral("Layout.maximumWidth"), qmlContext(hero)).write(figures->implicitWidth() + 120));
            QTRY_VERIFY(!hero->property("wide").toBool());
        }
        if (screen == QLatin1String("main-consent")) {
            // The mode is set first, so that it is already known when the consent opens.
            app.session().setPendingModelCaptureMode(CaptureMode::dictation);
            app.session().setModelDownloadConsentPresented(true);
        }
        if (screen == QLatin1String("main-error"))
            app.session().setCurrentError(QStringLiteral("无法读取系统密钥环中的 API 密钥，本次以空密钥继续：%1")
                                              .arg(QStringLiteral("org.freedesktop.secrets")));
        // This test doesn't show the main window itself: it relies on the start-up to have done
        // so, and fails here if that stops being the case.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(300);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        const bool dark = appearance == QLatin1String("dark");
        const QColor corner = image.pixelColor(2, 2);
        QVERIFY2(dark ? corner.lightness() < 64 : corner.lightness() > 192, qPrintable(corner.name()));
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = folder.filePath(QStringLiteral("%1-%2-%3.png").arg(screen, language, appearance));
        QVERIFY2(image.save(path), qPrintable(path));
    }

    // The settings tabs on the fixture's staged screens, the intelligence tab in each mode; no
    // property of any object in the window holds the fixture's key or its end.
    void settingsTabs_data()
    {
        QTest::addColumn<QString>("presentation");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // Pairs of a staged screen and an intelligence mode. An empty mode leaves the preference
        // as the fixture has it.
        const QList<std::pair<const char*, const char*>> screens = {
            {"settings-general", ""}, {"settings-intelligence", "raw"}, {"settings-intelligence", "remote"},
            {"settings-intelligence", "local"}, {"settings-about", ""}};
        // Nested loops instead of addLookRows(), because of the extra mode column. The dash before
        // the mode is left out when there is none: "settings-about-en-dark", but
        // "settings-intelligence-raw-en-dark".
        for (const auto& [presentation, mode] : screens)
            for (const char* language : {"zh-Hans", "en"})
                for (const char* appearance : {"light", "dark"})
                    QTest::addRow("%s%s%s-%s-%s", presentation, *mode ? "-" : "", mode, language, appearance)
                        << QString::fromLatin1(presentation) << QString::fromLatin1(mode) << QString::fromLatin1(language)
                        << QString::fromLatin1(appearance);
    }
    // Two checks on one program: a picture of the tab, then a search through the text of the
    // properties in the window for the saved key. The search runs last, when the tab has been
    // loaded and drawn and its fields hold their values.
    void settingsTabs()
    {
        QFETCH(QString, presentation);
        QFETCH(QString, mode);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        const QProcessEnvironment environment = fixtureEnvironment(language, appearance, presentation);
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(AppDependencies::fixture(environment), environment, updates);
        app.finishLaunching();
        QTRY_COMPARE(app.session().colorScheme(), appearance);
        // The tab's name is what follows the nine characters of "settings-", so "settings-about"
        // has to open the tab "about". Once it matches, the fixture has staged its screen and the
        // mode can be changed on top of it.
        QTRY_COMPARE(app.session().qmlSettingsTab(), presentation.mid(qsizetype(strlen("settings-"))));
        if (!mode.isEmpty())
            app.session().modifyPreferences([&](UserPreferences& p) {
                // The result is used without a test for a missing value, so the mode column may
                // hold nothing but the names of IntelligenceMode's cases, spelled as caseNamed()
                // knows them.
                p.setIntelligenceMode(*json::caseNamed<IntelligenceMode>(mode));
            });
        const QString name = QStringLiteral("settings-%1%2%3")
                                 .arg(presentation.mid(qsizetype(strlen("settings-"))),
                                      mode.isEmpty() ? QString() : QStringLiteral("-"), mode);
        shootSettings(app, name, language, appearance);
        const QString everything = everyProperty(*app.settingsWindow());
        // Gives the next two checks their meaning: without a saved key there would be nothing to
        // find and they would pass for the wrong reason. The second is the stricter one, since it
        // also catches a masked key that shows its last characters.
        QVERIFY(app.session().hasSavedAPIKey());
        QVERIFY(!everything.contains(u"sample-dummy-token-xyz"));
        QVERIFY(!everything.contains(u"-xyz"));
    }

    // The local model card in each state of the model's status.
    void localModelCard_data()
    {
        // The rows are named after the state alone. localModelCard() goes through the languages
        // itself and uses the tag in the picture's name, so a tag has to be fit for a file name.
        QTest::addColumn<LocalModelStatus>("status");
        using enum LocalModelState;
        const QString model = UserPreferences::defaultLocalModelIdentifier();
        QTest::newRow("unavailable") << LocalModelStatus(unavailable, model, 0, {}, 0, 0);
        // The numbers agree with each other, so the card shows nothing contradictory: 1.2 of 3.03
        // billion is 0.396, close to the fraction 0.4. The paused row has the same progress and
        // adds a message.
        QTest::newRow("downloading") << LocalModelStatus(downloading, model, 0.4, {}, 1'200'000'000, 3'030'000'000, 8.5e6);
        QTest::newRow("paused") << LocalModelStatus(paused, model, 0.4, QStringLiteral("下载已暂停"), 1'200'000'000, 3'030'000'000);
        QTest::newRow("ready") << LocalModelStatus(ready, model, 1, {}, 0, 0);
        QTest::newRow("loading") << LocalModelStatus(loading, model, 0.7, {}, 0, 0);
        QTest::newRow("loaded") << LocalModelStatus(loaded, model, 1, {}, 0, 0);
        QTest::newRow("failed") << LocalModelStatus(failed, model, 0, QStringLiteral("磁盘空间不足"), 0, 0);
    }
    // Puts one status into the session by hand, so no model is downloaded or loaded for the
    // picture. Light look only: two pictures per row, such as
    // settings-localmodel-paused-en-light.png.
    void localModelCard()
    {
        QFETCH(LocalModelStatus, status);
        // A new program for each language, since the language is part of the environment it is
        // started with.
        for (const char* language : {"zh-Hans", "en"}) {
            const QProcessEnvironment environment =
                fixtureEnvironment(QString::fromLatin1(language), QStringLiteral("light"), QStringLiteral("settings-intelligence"));
            AppUpdateController updates{AppUpdateController::Configuration{}};
            SovriApp app(AppDependencies::fixture(environment), environment, updates);
            app.finishLaunching();
            // The staged tab marks the point from which the session can be changed. The local mode
            // comes before the status, as the card belongs to that mode.
            QTRY_COMPARE(app.session().qmlSettingsTab(), u"intelligence");
            app.session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::local); });
            app.session().setModelStatus(status);
            shootSettings(app, QStringLiteral("settings-localmodel-") + QString::fromLatin1(QTest::currentDataTag()),
                          QString::fromLatin1(language), QStringLiteral("light"));
        }
    }

    // Each settings tab, and the sheets the tabs open, over the fixture's "settings-" screens.
    void settings_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // "@DESKTOP": the session is that Wayland desktop's, which the tab names.
        for (const char* tab :
             {"general", "shortcuts", "intelligence", "usage", "privacy", "about", "general@GNOME", "shortcuts@KDE",
              "shortcuts@GNOME"})
            addLookRows(tab);
    }

    // Takes one picture of the tab and, for shortcuts and usage, further ones of what opens from
    // it, all in the same window. The later pictures build on the state the earlier steps left, so
    // their order matters.
    void settings()
    {
        QFETCH(QString, tab);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        QProcessEnvironment environment = fixtureEnvironment(language, appearance);
        // Has to come before the tab is used: it cuts "shortcuts@GNOME" down to "shortcuts" in
        // place and returns "-gnome". The presentation, the comparison with the session's tab and
        // the branches below all need the short name.
        const QString desktop = waylandDesktop(environment, tab);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), QStringLiteral("settings-") + tab);
        SessionTwins twins;
        // A month of usage for the usage tab: a priced model and one without a price.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Fifteen days, from 0 to 28 in steps of two, have a dictation record; days 0, 6, 12, 18
        // and 24 have a translation as well, which makes twenty. The counts vary with the day so
        // that the chart isn't flat: day 4 has 4000 + 900 * 4 = 7600 and 600 + 40 * 4 = 760. The
        // days count back from the real current time, because this program is given no clock of
        // its own.
        for (int day = 0; day < 30; day += 2) {
            const auto tokens = AITokenUsage(4000 + 900 * (day % 7), 600 + 40 * day, 500);
            // The last argument is false for day 4 and true for the other records, so the report
            // has one record that differs in it.
            twins.aiUsage->stored.append(AIUsageRecord(QUuid::createUuid(), now.addDays(-day), AIUsageFeature::dictate,
                                                       RemoteProviderKind::deepSeek, QStringLiteral("deepseek-v4-pro"),
                                                       tokens, 420, day != 4));
            if (day % 3 == 0)
                twins.aiUsage->stored.append(AIUsageRecord(QUuid::createUuid(), now.addDays(-day),
                                                           AIUsageFeature::translate, RemoteProviderKind::deepSeek,
                                                           QStringLiteral("my-local-gateway/qwen"), tokens, 300, true));
        }
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(twins.dependencies(), environment, updates);
        app.finishLaunching();
        QTRY_COMPARE(app.session().colorScheme(), appearance);
        QTRY_COMPARE(app.session().qmlSettingsTab(), tab);
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QQuickWindow* window = app.settingsWindow();
        QVERIFY(window);
        app.showSettings();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The page is looked up again on each try, since it may not exist yet when the window is
        // first exposed.
        QObject* page = nullptr;
        QTRY_VERIFY((page = window->findChild<QObject*>(QStringLiteral("settingsPage"))));
        // Waits for loading to end, whether it went well or not. The branches that work with the
        // loaded item check it for themselves.
        QTRY_VERIFY(page->property("status").toInt() != 2);  // Loader.Loading
        const auto shoot = [&](const QString& name) {
            QTest::qWait(80);
            const QImage image = window->grabWindow();
            QVERIFY2(!image.isNull(), qPrintable(name));
            // Holds the window to a width of 620 in logical pixels. The picture is in device
            // pixels, so at a ratio of 2 it has to be 1240 wide.
            QCOMPARE(image.width(), qRound(620 * window->devicePixelRatio()));
            const QString path =
                folder.filePath(QStringLiteral("%1%2-%3-%4.png").arg(name, desktop, language, appearance));
            QVERIFY2(image.save(path), qPrintable(path));
        };
        // The note that belongs to the desktop has a different name on each tab. It can be in the
        // tree and still hidden, so its presence and its visibility are awaited one after the
        // other; without the second wait the picture could lack what the row is there to show.
        if (!desktop.isEmpty()) {
            QQuickItem* note = nullptr;
            const QString name = tab == u"general" ? QStringLiteral("permission-DesktopShortcuts")
                                                    : QStringLiteral("desktopShortcutNote");
            QTRY_VERIFY((note = findItem(window->contentItem(), name)));
            QTRY_VERIFY(note->isVisible());
        }
        shoot(QStringLiteral("settings-") + tab);
        // Read after the wait above, because a Loader has no item until its source is loaded.
        auto* item = page->property("item").value<QObject*>();
        if (tab == QLatin1String("shortcuts")) {
            QVERIFY(item);
            // On GNOME the sheet edits the Ctrl shortcut, which GNOME cannot bind: it says so.
            QVariant editing;
            // Anywhere but on GNOME the value stays invalid, and the sheet opens with no shortcut
            // to edit.
            if (desktop == u"-gnome")
                editing = QVariantMap{{QStringLiteral("definitionID"), QString()},
                                      {QStringLiteral("activation"), QStringLiteral("toggle")},
                                      {QStringLiteral("draft"),
                                       QVariantMap{{QStringLiteral("modifiers"), double(ModifierFlag::control)},
                                                   {QStringLiteral("displayName"), QStringLiteral("Ctrl")},
                                                   {QStringLiteral("usesFunctionKey"), false}}}};
            // openSheet is a function written in QML, whose untyped parameters are QVariants to
            // the meta-object system. Arguments passed as plain strings would not match it.
            QMetaObject::invokeMethod(item, "openSheet", Q_ARG(QVariant, QStringLiteral("dictate")), Q_ARG(QVariant, editing));
            QTRY_VERIFY(window->findChild<QObject*>(QStringLiteral("shortcutRecorder")));
            if (desktop == u"-gnome") {
                QQuickItem* limit = nullptr;
                QTRY_VERIFY((limit = findItem(window->contentItem(), QStringLiteral("desktopShortcutLimit"))));
                QTRY_VERIFY(limit->isVisible());
            }
            shoot(QStringLiteral("settings-shortcut-sheet"));
        }
        if (tab == QLatin1String("usage")) {
            QVERIFY(item);
            // The report is filled after the page has loaded. Until it counts a request, the sheet
            // would open over an empty page.
            QTRY_VERIFY(item->property("report").value<QObject*>()->property("requests").toInt() > 0);
            // Naming a model opens its price editor and an empty name closes it. The wait for the
            // editor to be gone keeps it out of the month's picture.
            item->setProperty("priceTarget", QStringLiteral("deepseek-v4-pro"));
            QTRY_VERIFY(window->findChild<QObject*>(QStringLiteral("modelPriceEditor")));
            shoot(QStringLiteral("settings-price-editor"));
            item->setProperty("priceTarget", QString());
            QTRY_VERIFY(!window->findChild<QObject*>(QStringLiteral("modelPriceEditor")));
            item->property("report").value<QObject*>()->setProperty("range", QStringLiteral("month"));
            shoot(QStringLiteral("settings-usage-month"));
        }
        window->hide();
    }

    // The dictionary and app tones pages over the fixture's samples, with their sheets and dialogs.
    void pages_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // Eleven views in four looks. pages() reads the names in pieces: the "tones" prefix picks
        // the page, "dictionary-editor" the sheet, and the ending what is edited.
        for (const char* view : {"dictionary", "dictionary-suggestions", "dictionary-empty", "dictionary-editor-term",
                                 "dictionary-editor-snippet", "dictionary-editor-learned", "dictionary-delete", "tones",
                                 "tones-picker", "tones-editor-result", "tones-needs-ai"})
            addLookRows(view);
    }

    // Loads one page on its own through PageHost over a started session, brings it into the view's
    // state and saves a single picture. What the page shows from the session is set before the
    // page is made; sheets, selections and dialogs are opened on it afterwards.
    void pages()
    {
        QFETCH(QString, view);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        const bool tones = view.startsWith(QLatin1String("tones"));
        QProcessEnvironment environment = fixtureEnvironment(language, appearance);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_DESTINATION"), tones ? QStringLiteral("appTones") : QStringLiteral("dictionary"));
        if (view == QLatin1String("dictionary-suggestions"))
            environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), QStringLiteral("dictionary-suggestions"));
        // The picker is staged by the fixture, not opened by the test, so the branch for it below
        // has nothing to do but wait for its list.
        if (view == QLatin1String("tones-picker"))
            environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), QStringLiteral("app-tone-picker"));
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(AppDependencies::fixture(environment), environment, updates);
        AppSession& session = app.session();
        // The whole start-up, which stages the fixture's screen at its end.
        awaitTask(session.start());
        QCOMPARE(session.colorScheme(), appearance);
        QVERIFY(!session.dictionaryEntries().isEmpty());
        // Two views are taken without AI, in the raw mode. The others use the local mode, together
        // with the loaded status set below, so that the features that need a model are offered
        // although none is running.
        const bool ai = view != QLatin1String("tones-needs-ai") && view != QLatin1String("dictionary-empty");
        session.modifyPreferences([ai](UserPreferences& p) {
            p.setIntelligenceMode(ai ? IntelligenceMode::local : IntelligenceMode::raw);
        });
        LocalModelStatus loaded;
        loaded.state = LocalModelState::loaded;
        session.setModelStatus(loaded);
        // Cleared after the check that the samples were there and before the page is made, so the
        // page opens empty.
        if (view == QLatin1String("dictionary-empty"))
            session.setDictionaryEntries({});

        PageHost host(app, tones ? QStringLiteral("tones/AppTonesView.qml") : QStringLiteral("dictionary/DictionaryView.qml"));
        QVERIFY(host.show());
        QQuickItem* page = host.page();
        QVERIFY(page);
        QTRY_VERIFY(!session.availableApplications().isEmpty());
        // Gives the id, in the text form the QML side uses, of the first entry that passes the
        // test, or an empty string if none does; the caller turns the empty string into a failure.
        // The return type is written out because the empty braces at the end have no type to
        // deduce.
        const auto firstOf = [&](auto&& test) -> QString {
            for (const DictionaryEntry& entry : session.dictionaryEntries())
                if (test(entry))
                    return qmlUuidText(entry.id);
            return {};
        };
        if (view == QLatin1String("dictionary")) {
            QTRY_VERIFY(host.item(QStringLiteral("cell-1-0")));
            host.click(host.item(QStringLiteral("cell-1-0")));
        } else if (view.startsWith(QLatin1String("dictionary-editor"))) {
            // "new" asks for an editor without an entry. The other two endings edit an existing
            // sample: a snippet, or else a learned entry. The field of the new one is then filled,
            // so that the sheet isn't pictured blank.
            const QString target = view.endsWith(QLatin1String("term")) ? QStringLiteral("new")
                                 : view.endsWith(QLatin1String("snippet"))
                                     ? firstOf([](const DictionaryEntry& e) { return e.isSnippet(); })
                                     : firstOf([](const DictionaryEntry& e) { return e.source == DictionaryEntrySource::learned; });
            QVERIFY(!target.isEmpty());
            QMetaObject::invokeMethod(page, "openEditor", Q_ARG(QVariant, target));
            QTRY_VERIFY(host.item(QStringLiteral("phraseField")));
            if (target == QLatin1String("new"))
                host.item(QStringLiteral("phraseField"))->setProperty("text", QStringLiteral("Sovri"));
        } else if (view == QLatin1String("dictionary-delete")) {
            // Takes the first two entries, so the samples have to hold at least two. Asking for
            // more than one shows the dialog in its plural form.
            const QList<DictionaryEntry>& entries = session.dictionaryEntries();
            const QVariant ids = QStringList{qmlUuidText(entries.at(0).id), qmlUuidText(entries.at(1).id)};
            QMetaObject::invokeMethod(page, "requestDeletion", Q_ARG(QVariant, ids));
            QTRY_VERIFY(host.item(QStringLiteral("deleteConfirmButton")));
        } else if (view == QLatin1String("tones")) {
            // Handing the page an application directly skips the picker; the map's keys are the
            // property names the QML side reads.
            page->setProperty("pendingApplication", QVariantMap{{QStringLiteral("bundleIdentifier"), QStringLiteral("org.gnome.TextEditor")},
                                                                {QStringLiteral("name"), QStringLiteral("Text Editor")}});
        } else if (view == QLatin1String("tones-picker")) {
            QTRY_VERIFY(host.item(QStringLiteral("pickerList")));
        } else if (view == QLatin1String("tones-editor-result")) {
            // Needs at least one tone profile among the samples. It is a copy, so it stays valid
            // whatever the session does to its preferences afterwards.
            const AppToneProfile first = session.preferences().appToneProfiles.constFirst();
            QMetaObject::invokeMethod(page, "select", Q_ARG(QVariant, QStringLiteral("app")), Q_ARG(QVariant, first.bundleIdentifier));
            QTRY_VERIFY(host.item(QStringLiteral("toneTryButton")));
            // The preview is produced after the click has returned. Waiting for its result item
            // keeps the picture from showing the step while it is still at work.
            host.click(host.item(QStringLiteral("toneTryButton")));
            QTRY_VERIFY(host.item(QStringLiteral("tonePreviewResult")));
        }
        // Entry transitions of sheets and dialogs, and icons that arrive late.
        QTest::qWait(450);
        saveLook(host.window(), view, language, appearance);
        host.window()->hide();
    }

    // The guide's AI step on its own, as the guide's loader shows it: the local-dictation route,
    // the remote provider form, the local model downloading, and the machine not yet assessed; no
    // property holds the saved key.
    void onboardingAISetup_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // The name without an ending is the local-dictation route; the three endings are what
        // onboardingAISetup() tests for.
        for (const char* screen : {"onboarding-ai-setup", "onboarding-ai-setup-remote", "onboarding-ai-setup-local",
                                   "onboarding-ai-setup-checking"})
            addLookRows(screen);
    }

    // Shows the step's view in a bare window instead of going through the whole guide. The route
    // is chosen by the preferences before the view is made; the download's progress and the answer
    // of the connection test are put in afterwards by hand, so nothing is downloaded and no
    // provider is asked.
    void onboardingAISetup()
    {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        const QProcessEnvironment environment = fixtureEnvironment(language, appearance);
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(AppDependencies::fixture(environment), environment, updates);
        AppSession& session = app.session();
        awaitTask(session.start());
        QCOMPARE(session.colorScheme(), appearance);
        // The start-up has to have produced an assessment, so that taking it away below is a real
        // change to the "not yet assessed" state.
        QVERIFY(session.localAIReadiness().has_value());
        if (screen.endsWith(QLatin1String("-checking")))
            session.setLocalAIReadiness(std::nullopt);
        const bool remote = screen.endsWith(QLatin1String("-remote"));
        const bool local = screen.endsWith(QLatin1String("-local"));
        // Exactly one of three modes results: remote, local, or raw when the name has neither
        // ending. The approval to download goes with the local route alone.
        session.modifyPreferences([&](UserPreferences& p) {
            p.hasApprovedModelDownload = local;
            p.setIntelligenceMode(remote ? IntelligenceMode::remote : local ? IntelligenceMode::local : IntelligenceMode::raw);
        });
        QQmlComponent component(&app.engine());
        // The loader is 650 wide and starts at 25, which leaves the same 25 on the right of the
        // 700. The URL gives the inline text a base for relative addresses and a name for error
        // messages.
        component.setData("import QtQuick\nimport Sovri\nimport Sovri.Kit\nWindow { width: 700; height: 660; "
                          "WindowTheme {} Loader { x: 25; y: 24; width: 650; "
                          "source: \"qrc:/Sovri/qml/onboarding/OnboardingAISetupView.qml\" } }",
                          QUrl(QStringLiteral("qrc:/Sovri/qml/OnboardingAIStepHost.qml")));
        std::unique_ptr<QObject> host(component.create());
        QVERIFY2(host, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(host.get());
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Needs no polling: a Loader works synchronously unless told otherwise, and its source is
        // a built-in resource, so the view is there as soon as the window has been created.
        QQuickItem* view = findItem(window->contentItem(), QStringLiteral("onboardingAISetupView"));
        QVERIFY(view);
        if (local) {
            const QString model = UserPreferences::defaultLocalModelIdentifier();
            // Any preparation the session began for the local mode has to be over first; otherwise
            // it could replace the status set on the next line. The figures match the text: 1.1 of
            // 2.74 billion is about 40%.
            QTRY_VERIFY(!session.isPreparingLocalModel());
            session.setModelStatus(LocalModelStatus(LocalModelState::downloading, model, 0.4, QStringLiteral("正在下载本地模型 · 40%"), 1'100'000'000,
                                                    2'740'000'000, 8.5e6));
        }
        if (remote) {
            QQuickItem* disclosure = findItem(view, QStringLiteral("contextDisclosure"));
            QVERIFY(disclosure);
            disclosure->setProperty("expanded", true);
            // The answer of a test, as the form shows it.
            auto* setup = view->findChild<OnboardingAISetupModel*>();
            QVERIFY(setup);
            // Puts a successful answer straight into the draft. The check after it confirms that
            // the form accepts this as enough to save the provider, which the picture should show.
            setup->draft()->setOutcome(RemoteConnectionTestOutcome::success(QStringLiteral("连接成功"), 212));
            QVERIFY(setup->canSaveProvider());
        }
        QTest::qWait(150);
        saveLook(window, screen, language, appearance);
        // Comes after the form has been opened and drawn, when a field that held the saved key
        // would have been filled.
        QVERIFY(!everyProperty(*window).contains(u"sample-dummy-token-xyz"));
        window->hide();
    }

    // Fifteen screens, two languages and four variants make 120 rows. There is no column for the
    // appearance, as hud() draws both in one row. Without a variant the tag has no trailing dash:
    // "timer-en" beside "timer-en-reduce-motion".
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

    // Draws the same screen with two programs, one light and one dark, and compares the results
    // pixel for pixel. A single file is saved, since the two are equal by then.
    void hud()
    {
        QFETCH(QString, presentation);
        QFETCH(QString, language);
        QFETCH(QString, variant);
        QImage pictures[2];
        for (const int dark : {0, 1}) {
            // Index 0 is the light picture and index 1 the dark one. hudPicture() reports a
            // failure as a null image, and it is caught here: two null images would be equal and
            // pass the comparison.
            pictures[dark] = hudPicture(presentation, language, variant, dark != 0);
            QVERIFY2(!pictures[dark].isNull(), dark ? "dark" : "light");
        }
        // Images of different sizes are unequal anyway; checking the size first gives a failure
        // that prints both sizes.
        QCOMPARE(pictures[1].size(), pictures[0].size());
        QVERIFY2(pictures[0] == pictures[1], "the HUD differs between light and dark");
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // These names shorten the language: hud-timer-zh.png and hud-timer-en-reduce-motion.png.
        const QString path = folder.filePath(QStringLiteral("hud-%1-%2%3.png")
                                                 .arg(presentation, language == QLatin1String("en") ? QStringLiteral("en")
                                                                                                    : QStringLiteral("zh"),
                                                      variant.isEmpty() ? QString() : QStringLiteral("-") + variant));
        QVERIFY2(pictures[0].save(path), qPrintable(path));
    }

    // The first-run guide on each step as the fixture stages it (the saved step), and the shortcut
    // step while a key combination is held down.
    void onboarding_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // Ten steps in four looks. Eight of the names are the controller's own step names;
        // "shortcut-recording" and "shortcut@GNOME" are further views of "shortcut" and are mapped
        // back to it in onboarding().
        for (const char* step : {"privacy", "speech", "ai", "shortcut", "shortcut-recording", "shortcut@GNOME",
                                 "dictation", "recovery", "dictionary", "tone"})
            addLookRows(step);
    }

    // Starts the program with the guide at a saved step, checks that the guide has opened there,
    // and takes one picture. For the recording row a key combination is pressed before the picture
    // and released after it, so the step is caught in the middle of recording.
    void onboarding()
    {
        QFETCH(QString, step);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        QProcessEnvironment environment = fixtureEnvironment(language, appearance);
        // Shortens the step in place, so the fixture and the comparison with the controller's step
        // get "shortcut" and not "shortcut@GNOME".
        const QString desktop = waylandDesktop(environment, step);
        const bool recording = step == QLatin1String("shortcut-recording");
        environment.insert(QStringLiteral("SOVRI_FIXTURE_REDUCE_MOTION"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_ONBOARDING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_ONBOARDING_STEP"),
                           recording ? QStringLiteral("shortcut") : step);
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(AppDependencies::fixture(environment), environment, updates);
        app.finishLaunching();
        QTRY_VERIFY(app.session().isOnboardingPresented());
        QTRY_COMPARE(app.session().colorScheme(), appearance);
        QQuickWindow* window = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* guide = nullptr;
        QTRY_VERIFY((guide = findItem(window->contentItem(), QStringLiteral("onboardingView"))));
        QObject* controller = guide->property("controller").value<QObject*>();
        QVERIFY(controller);
        // Shows that the guide has really resumed at the requested step; the picture alone would
        // not tell if it had started from the beginning.
        QTRY_COMPARE(controller->property("stepName").toString(), recording ? QStringLiteral("shortcut") : step);
        if (step.startsWith(QLatin1String("shortcut"))) {
            QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("shortcutCapture")));
            // A window passes key events on to its focus item. Without this wait the keys sent
            // below could go to something other than the field that records them.
            QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("shortcutCapture"))->hasActiveFocus());
        }
        // Ctrl+Alt+K held down, as the X server reports it (key codes and symbols).
        const auto send = [window](QEvent::Type type, quint32 code, quint32 symbol, Qt::KeyboardModifiers before) {
            // The Qt key is 0 and the text empty, so the key is known by its native code and
            // symbol alone. `before` holds the modifiers from before the event, as X reports them:
            // pressing Ctrl carries none, and pressing Alt after it carries Ctrl. Delivery is
            // synchronous, so the event can live on the stack.
            QKeyEvent event(type, 0, before, code, symbol, 0, QString());
            QCoreApplication::sendEvent(window, &event);
        };
        // Three presses and no release: the combination is still held while the picture is taken.
        if (recording) {
            send(QEvent::KeyPress, 37, 0xffe3, Qt::NoModifier);
            send(QEvent::KeyPress, 64, 0xffe9, Qt::ControlModifier);
            send(QEvent::KeyPress, 45, 'k', Qt::ControlModifier | Qt::AltModifier);
        }
        QTest::qWait(300);
        // The first picture is thrown away. Drawing it lets the layouts finish, and the second
        // shows the settled result.
        window->grabWindow();
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        const bool dark = appearance == QLatin1String("dark");
        const QColor corner = image.pixelColor(2, 2);
        QVERIFY2(dark ? corner.lightness() < 64 : corner.lightness() > 192, qPrintable(corner.name()));
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        if (!desktop.isEmpty())
            QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("desktopShortcutNote"))->isVisible());
        const QString path =
            folder.filePath(QStringLiteral("onboarding-%1%2-%3-%4.png").arg(step, desktop, language, appearance));
        QVERIFY2(image.save(path), qPrintable(path));
        // Let go in the reverse order of pressing, each release still carrying its own modifier in
        // the state before it. This ends the recording before the window is hidden.
        if (recording) {
            send(QEvent::KeyRelease, 45, 'k', Qt::ControlModifier | Qt::AltModifier);
            send(QEvent::KeyRelease, 64, 0xffe9, Qt::ControlModifier | Qt::AltModifier);
            send(QEvent::KeyRelease, 37, 0xffe3, Qt::ControlModifier);
        }
        window->hide();
    }

    // The history page: the detail in its three modes, the three empty states and the failed tab.
    void history_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("appearance");
        // Seven states in four looks. "result", "diff" and "raw" are also the values history()
        // writes to the detail's mode, so they have to keep those names.
        for (const char* state : {"result", "diff", "raw", "empty-none", "empty-nomatch", "empty-off", "failed"})
            addLookRows(state);
    }

    // Runs the page in a harness that builds the program and the window. After the start-up each
    // state is reached through the page's model, by a search, a tab or a selected entry, or
    // through the retention preference; "empty-none" needs no further step.
    void history()
    {
        QFETCH(QString, state);
        QFETCH(QString, language);
        QFETCH(QString, appearance);
        HistoryPageHarness harness;
        // The last argument is false for "empty-none" and "empty-off" alone. "empty-nomatch" has
        // the prefix too, but needs entries in the history for its search to miss.
        harness.make(language, appearance, {}, !state.startsWith(QLatin1String("empty-")) || state == QLatin1String("empty-nomatch"));
        AppSession& session = harness.app->session();
        QVERIFY(harness.show());
        // After the start-up, which reads the stored preferences.
        if (state == QLatin1String("empty-off"))
            session.modifyPreferences([](UserPreferences& p) { p.historyRetention = HistoryRetention::never; });
        QTRY_COMPARE(session.colorScheme(), appearance);
        QObject* page = harness.pageModel();
        QVERIFY(page);
        if (state == QLatin1String("empty-nomatch")) {
            page->setProperty("searchText", QStringLiteral("zzzz"));
            // Waits until the session has loaded the list for this very search. Before that the
            // page could still show the entries from before it, and an unset search does not
            // compare equal.
            QTRY_COMPARE(session.loadedHistorySearch(), std::optional(QStringLiteral("zzzz")));
        } else if (state == QLatin1String("failed")) {
            page->setProperty("tab", QStringLiteral("failed"));
        } else if (!state.startsWith(QLatin1String("empty-"))) {
            // The Slack entry: a window title, AI polish with a comparison worth seeing.
            for (const HistoryEntry& entry : session.historyEntries())
                if (entry.windowTitle == QStringLiteral("#release"))
                    QMetaObject::invokeMethod(page, "select", Q_ARG(QString, entry.id.toString(QUuid::WithoutBraces).toUpper()));
            QQuickItem* detail = nullptr;
            // The item appears once an entry is selected. The mode is not a property of the item
            // itself but of the object in its "detail" property.
            QTRY_VERIFY((detail = harness.item(QStringLiteral("historyDetail"))));
            qvariant_cast<QObject*>(detail->property("detail"))->setProperty("mode", state);
        }
        QTest::qWait(150);
        saveLook(harness.window.get(), QStringLiteral("history-") + state, language, appearance);
    }

private:
    // A fixture program in `language` and `appearance`, on the staged `presentation` if one is named.
    static QProcessEnvironment fixtureEnvironment(const QString& language, const QString& appearance,
                                                  const QString& presentation = {})
    {
        // Starts from an empty environment and not from the system's, so what is set on the
        // machine doesn't get into the one handed to the program. Callers add further variables
        // before they build it.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), language);
        environment.insert(QStringLiteral("SOVRI_FIXTURE_APPEARANCE"), appearance);
        // Without a presentation the variable is left out altogether, not set to an empty text.
        if (!presentation.isEmpty())
            environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), presentation);
        return environment;
    }

    // A case name "step@DESKTOP" puts the fixture in that desktop's Wayland session and leaves the
    // step; returns "-desktop" for the picture's name, empty without one.
    static QString waylandDesktop(QProcessEnvironment& environment, QString& name)
    {
        // Changes both arguments: "shortcut@GNOME" leaves "shortcut" in the name, sets the desktop
        // variable to "GNOME" and returns "-gnome". A name without '@' is left alone, and no
        // variable is set.
        const qsizetype at = name.indexOf(u'@');
        if (at < 0)
            return {};
        // A copy, taken before the name is cut, so cutting it doesn't touch the desktop.
        const QString desktop = name.mid(at + 1);
        name.truncate(at);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        return u'-' + desktop.toLower();
    }

    // Rows `<name>-<language>-<appearance>` of a case whose columns are the name, the language and
    // the appearance: both languages, light and dark.
    static void addLookRows(const char* name)
    {
        // The table has to have exactly three QString columns in this order, as the values are
        // matched to them by position. "failed" gives four rows, from "failed-zh-Hans-light" to
        // "failed-en-dark".
        for (const char* language : {"zh-Hans", "en"})
            for (const char* appearance : {"light", "dark"})
                QTest::addRow("%s-%s-%s", name, language, appearance)
                    << QString::fromLatin1(name) << QString::fromLatin1(language) << QString::fromLatin1(appearance);
    }
    // `window` as it stands, saved as `<name>-<language>-<appearance>.png`; its corner shows the
    // theme's background.
    static void saveLook(QQuickWindow* window, const QString& name, const QString& language, const QString& appearance)
    {
        // A layout that grew polishes its parents on the next pass: grab once for the passes.
        window->grabWindow();
        // The window has to be shown already, and the caller hides it. A failed check below ends
        // this helper alone; the row is marked as failed and the caller goes on.
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        const QColor corner = image.pixelColor(2, 2);
        const bool dark = appearance == QLatin1String("dark");
        QVERIFY2(dark ? corner.lightness() < 64 : corner.lightness() > 192, qPrintable(corner.name()));
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = folder.filePath(QStringLiteral("%1-%2-%3.png").arg(name, language, appearance));
        QVERIFY2(image.save(path), qPrintable(path));
    }
    // What every property of the window and of every object in it reads as.
    static QString everyProperty(const QQuickWindow& window)
    {
        // The text is meant for searching, not for reading. It covers objects and not just visible
        // texts, so a value held by a hidden item or a model under the window is found as well.
        QString everything = readAllProperties(window, true);
        // The separator keeps the end of one object's text from running into the start of the next
        // and forming a match that neither holds.
        for (const QObject* object : window.findChildren<QObject*>())
            everything += u'|' + readAllProperties(*object, true);
        // Items are also collected from the content item, as the window's own search follows
        // QObject parents and need not reach them. An object met in both walks is read twice,
        // which does a search no harm.
        for (QQuickItem* item : window.contentItem()->findChildren<QQuickItem*>())
            everything += u'|' + readAllProperties(*item, true);
        return everything;
    }
    static void shootSettings(SovriApp& app, const QString& name, const QString& language, const QString& appearance)
    {
        // Shared by settingsTabs() and localModelCard(). It hides the window at the end but
        // doesn't destroy it, so settingsTabs() can still read its properties afterwards.
        QQuickWindow* window = app.settingsWindow();
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(80);
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        const QDir folder(QStringLiteral(SOVRI_SCREENSHOT_DIR));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = folder.filePath(QStringLiteral("%1-%2-%3.png").arg(name, language, appearance));
        QVERIFY2(image.save(path), qPrintable(path));
        window->hide();
    }

    // The HUD panel of a program started on the fixture's `hud-<presentation>` screen.
    static QImage hudPicture(const QString& presentation, const QString& language, const QString& variant, bool dark)
    {
        // Builds a fresh program for one picture. It returns an image, so the QtTest check macros,
        // which return nothing, can't be used in it; a failure is logged and reported as a null
        // image, which hud() checks.
        QProcessEnvironment environment = fixtureEnvironment(language, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                             QStringLiteral("hud-") + presentation);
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
        // The HUD has to exist as soon as the program is built, before the session starts, because
        // its clock is pinned in between.
        if (!panel || panel->contentItem()->childItems().isEmpty()) {
            qWarning() << "the HUD was not made at start-up";
            return {};
        }
        QQuickItem* view = panel->contentItem()->childItems().constFirst();
        // Set before the start, so that the HUD is already at the pinned instant when it first
        // shows. Otherwise cursor and shimmer would depend on how long the start took, and the
        // light and dark pictures would differ.
        view->setProperty("pinnedTime", hudPinnedTime);
        // The start isn't awaited to its end; the wait for a visible and exposed panel tells when
        // there is something to draw.
        app.session().start();
        if (!QTest::qWaitFor([panel] { return panel->isVisible() && panel->isExposed(); }, 5000)) {
            qWarning() << "the HUD did not show";
            return {};
        }
        // The pinned clock leaves no animation running: a few frames. Drawn over a plain desktop,
        // so that the card's translucency and shadow show.
        panel->setColor(QColor(0xC9, 0xD1, 0xDB));
        QTest::qWait(60);
        // The image is returned by value and outlives the panel, which goes with the program at
        // the end of the function.
        return panel->grabWindow();
    }
};


int main(int argc, char** argv)
{
    // Written out instead of using a QtTest main macro, because the two settings below have to be
    // made between the application object and the tests.
    QApplication application(argc, argv);
    // The tests hide and close windows all the time, often the last visible one. That must not ask
    // the application to quit while later rows still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before the first QML that uses Qt Quick Controls is loaded.
    // Naming one also keeps the pictures from depending on the desktop's default style.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    ScreenshotsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
