// The main window's root view through the program object, offscreen: the page of each
// destination, the fixture's hand-offs and panel-only screens, the first-run guide laid over
// everything, the consent and error alerts (with the window's commands while they show) and the
// sidebar's counts, AI card and buttons.
#include "tests/app/AppcastFixture.h"
#include "tests/support/QuickItems.h"
#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/dependencies/AppDependencies.h"
#include "app/session/AppSession.h"
#include "app/session/SessionPreferences.h"
#include "app/updates/AppUpdateController.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QApplication>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace sovri;

namespace {

// The instant the fixture's samples and the session's clock share.
const QDateTime pinnedNow(QDate(2026, 3, 18), QTime(15, 30), QTimeZone::utc());

// The first object called `name` under `root`, items and plain children both (popups, their
// footers and the delegates of repeaters are not all QObject children of their items).
QObject* find(QObject* root, const QString& name)
{
    // Takes null so that lookups can be nested: in find(find(a, x), y) a missing outer object
    // gives null instead of a crash, which the sidebar's badge helper relies on.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // The visual children are searched before the QObject children, depth first, so with repeated
    // names the first one in the item tree wins. An object that is both kinds of child is walked
    // by both loops, which only costs time when the name isn't there.
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems())
            if (QObject* found = find(child, name))
                return found;
    }
    for (QObject* child : root->children())
        if (QObject* found = find(child, name))
            return found;
    return nullptr;
}

// In the window's item tree only (what it shows and assistive technology reads).
QQuickItem* findItem(QQuickWindow* window, const QString& name)
{
    // The qualified name calls the helper of namespace sovri, which takes an item, and not this
    // function. A null window passes a null root on.
    return sovri::findItem(window ? window->contentItem() : nullptr, name);
}

bool isShown(QQuickItem* item)
{
    // An item can be visible and still have no area, for instance before its layout has run, so
    // the size counts too. Null counts as not shown, which lets callers pass a lookup's result
    // straight in.
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

void click(QQuickWindow* window, QQuickItem* item)
{
    // QVERIFY returns from this helper only. With a null item the test is marked as failed, but
    // the calling test function goes on to its next line.
    QVERIFY(item);
    // The centre is taken in the item's own coordinates and mapped to the scene, which is what the
    // window's mouse events use. The press goes to whatever lies on top at that point, so the item
    // must be laid out and uncovered when this is called.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The names in the accessibility tree under `interface`, as assistive technology reads them.
void collectNames(QAccessibleInterface* interface, QStringList& names, int depth = 0)
{
    // The depth limit ends the walk if the tree is very deep or an interface leads back to one of
    // its ancestors. Unnamed interfaces still add an empty string to the list.
    if (!interface || depth > 64)
        return;
    names.append(interface->text(QAccessible::Name));
    for (int i = 0; i < interface->childCount(); ++i)
        collectNames(interface->child(i), names, depth + 1);
}

QStringList accessibleNames(QQuickWindow* window)
{
    QStringList names;
    // A window without an accessible interface gives an empty list, so a check that a name is
    // absent means more beside one that finds a name the same way.
    collectNames(QAccessible::queryAccessibleInterface(window), names);
    return names;
}

// The texts the text items under `root` draw. A mnemonic label keeps the text it was given in its
// own "text" and draws its base's, the mnemonic's "&" taken out.
QStringList drawnTexts(QObject* root)
{
    QStringList drawn;
    for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
        // Climbs from the item's own class to QQuickText and reads "text" through that class's
        // meta-object. A plain property("text") would give the most derived declaration, which in
        // a mnemonic label is the undrawn source text. Items that don't derive from QQuickText end
        // with a null type and are left out.
        const QMetaObject* type = item->metaObject();
        while (type && qstrcmp(type->className(), "QQuickText") != 0)
            type = type->superClass();
        if (type)
            drawn << type->property(type->indexOfProperty("text")).read(item).toString();
    }
    return drawn;
}

QStringList texts(std::initializer_list<const char*> items)
{
    // The literals are decoded as UTF-8, since the button titles passed here are Chinese.
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

}  // namespace

// Each test builds a program with makeFixture() or makeEmpty(), or by hand where it needs another
// mix, then calls launch() and looks objects up by object name. State changes reach the window
// through bindings and the event loop, hence the polling QTRY macros; a fixed wait comes before
// checks that something did not happen. As a Q_OBJECT class defined in a .cpp file, it needs the
// moc include at the end.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    // The program is handed this very object, so it has to outlive m_app. The order of declaration
    // sees to that on destruction, as cleanup() does between tests.
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;
    std::shared_ptr<VirtualClock> m_clock;

    // The program over the fixture set of `pinnedNow`, with `extra` added to the fixture switches.
    SovriApp& makeFixture(const QStringList& extra = {})
    {
        // Starts out empty instead of from the system's environment, so variables set on the
        // machine running the tests don't reach the program.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        // Splits at the first "=" only, so a value may contain further ones:
        // "SOVRI_FIXTURE_PANEL_ONLY=1" gives that name and "1". The extras are inserted last, so
        // one that repeats a name set above replaces its value.
        for (const QString& entry : extra)
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        // The clock starts at the instant the samples are made for, so that "today" means the same
        // day to the session and to the data.
        m_clock = std::make_shared<VirtualClock>(pinnedNow);
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(AppDependencies::fixture(environment, pinnedNow, QTimeZone::utc()),
                                           environment, *m_updates, nullptr, m_clock);
        return *m_app;
    }
    // The program over the call-logging twins: empty data, nothing staged.
    SovriApp& makeEmpty()
    {
        // Made first because the program's dependencies come from the twins; the member keeps them
        // alive for as long as the program runs.
        m_twins = std::make_unique<SessionTwins>();
        m_clock = std::make_shared<VirtualClock>(pinnedNow);
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), QProcessEnvironment(), *m_updates, nullptr, m_clock);
        // The environment here names no language, unlike the fixture's, so launch() is told to
        // choose one. It has to be set before launch() is called.
        m_chinese = true;
        return *m_app;
    }
    // The twins' default preferences follow the system's language and have never seen the
    // first-run guide: Chinese is chosen and the guide put away once started.
    bool m_chinese = false;
    // Gives false on a timeout instead of failing by itself, so callers wrap it in QVERIFY.
    // Changes that must be in place for the first show, such as onboarding on from the start, are
    // made between building the program and this call.
    bool launch()
    {
        m_app->finishLaunching();
        // Waits in a running event loop for up to 10 seconds, as startup finishes some time after
        // finishLaunching() returns.
        if (!QTest::qWaitFor([this] { return m_app->session().hasFinishedStartup(); }, 10000))
            return false;
        if (m_chinese) {
            m_app->session().preferencesObject()->setAppLanguage(QStringLiteral("simplifiedChinese"));
            m_app->session().setOnboardingPresented(false);
        }
        // Tests send mouse and key events as soon as this returns, so the window has to be exposed
        // first.
        return QTest::qWaitForWindowExposed(m_app->mainWindow());
    }
    // Searches the visual tree, so an unloaded page or a popup object gives null. Tests use that
    // to tell an item that was removed from one that is merely hidden.
    QQuickItem* item(const QString& name) { return findItem(m_app->mainWindow(), name); }
    QString text(const QString& name)
    {
        // Uses the wider search, which also reaches objects outside the item tree. A missing
        // object and an empty text both give an empty string, so compare the result with a text
        // that isn't empty.
        QObject* object = find(m_app->mainWindow()->contentItem(), name);
        return object ? object->property("text").toString() : QString();
    }

private slots:
    // The Controls style must be chosen before the first QML that imports Qt Quick Controls is
    // loaded, so it is set once ahead of every test.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }
    // Runs after each test and each data row, failed ones included. The program goes first because
    // it uses the twins and the update controller, and posted events are settled while those two
    // still exist. Resetting m_chinese keeps a fixture test from inheriting the choice of an
    // earlier makeEmpty().
    void cleanup()
    {
        m_chinese = false;
        m_app.reset();
        settlePostedEvents();
        m_twins.reset();
        m_updates.reset();
    }

    void eachDestinationShowsItsPageOrAnEmptySlot_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hasPage");
        QTest::newRow("home") << "home" << "首页" << true;
        QTest::newRow("history") << "history" << "历史" << false;
        QTest::newRow("dictionary") << "dictionary" << "词典" << false;
        QTest::newRow("appTones") << "appTones" << "应用语气" << false;
    }
    void eachDestinationShowsItsPageOrAnEmptySlot()
    {
        QFETCH(QString, destination);
        QFETCH(QString, title);
        QFETCH(bool, hasPage);
        SovriApp& app = makeFixture();
        QVERIFY(launch());
        QObject* root = find(app.mainWindow()->contentItem(), QStringLiteral("root"));
        QVERIFY(root);
        // The page table holds the pages built so far; the others are slots.
        if (!hasPage && root->property("pages").toMap().contains(destination))
            QSKIP("this destination has its page now");
        // The destination is set by property name, and setProperty() reports a misspelt name only
        // through its result. The title check that follows is what shows the change took effect.
        app.session().setProperty("destination", destination);
        QTRY_COMPARE(text(QStringLiteral("toolbarTitle")), title);
        QQuickItem* detail = item(QStringLiteral("detail"));
        QVERIFY(detail);
        // The detail's "item" is the page it has loaded, null for an empty slot. Home expects an
        // object here and the other three rows expect none.
        QCOMPARE(detail->property("item").value<QObject*>() != nullptr, hasPage);
        // The page is named by its navigation title.
        QTRY_VERIFY(accessibleNames(app.mainWindow()).contains(title));
        // The window keeps the program's name whatever the page, so the page's title has to come
        // from the toolbar and the accessibility tree.
        QCOMPARE(app.mainWindow()->title(), QStringLiteral("Sovri"));
    }

    // The fixture's screens: the settings hand-off at the first show, the HUD and the panel alone.
    void fixtureScreens_data()
    {
        // The rows pair a presentation with and without the panel-only switch: "menubar-x" keeps
        // the split view, and the same presentation with SOVRI_FIXTURE_PANEL_ONLY=1 loses it. Only
        // the recording row shows the HUD, and only the privacy row opens the settings.
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("settingsShown");
        QTest::addColumn<bool>("splitShown");
        QTest::addColumn<bool>("hudShown");
        QTest::newRow("settings-privacy") << texts({"SOVRI_FIXTURE_PRESENTATION=settings-privacy"}) << true << true << false;
        QTest::newRow("hud-recording panel-only")
            << texts({"SOVRI_FIXTURE_PRESENTATION=hud-recording", "SOVRI_FIXTURE_PANEL_ONLY=1"}) << false << false << true;
        QTest::newRow("menubar-x panel-only")
            << texts({"SOVRI_FIXTURE_PRESENTATION=menubar-x", "SOVRI_FIXTURE_PANEL_ONLY=1"}) << false << false << false;
        QTest::newRow("menubar-x") << texts({"SOVRI_FIXTURE_PRESENTATION=menubar-x"}) << false << true << false;
        QTest::newRow("menubar-panel-permission")
            << texts({"SOVRI_FIXTURE_PRESENTATION=menubar-panel-permission"}) << false << false << false;
    }
    void fixtureScreens()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, settingsShown);
        QFETCH(bool, splitShown);
        QFETCH(bool, hudShown);
        SovriApp& app = makeFixture(environment);
        QVERIFY(launch());
        // Most rows expect windows or items to stay hidden, which can't be polled for. The pause
        // gives a late one time to appear and fail the checks below.
        QTest::qWait(100);
        QCOMPARE(app.settingsWindow()->isVisible(), settingsShown);
        if (settingsShown)
            QCOMPARE(app.session().property("settingsTab").toString(), QStringLiteral("privacy"));
        QCOMPARE(isShown(item(QStringLiteral("split"))), splitShown);
        // The frame has to exist in every row, hidden or not, so a lookup that finds nothing isn't
        // mistaken for a hidden HUD.
        QQuickItem* hud = item(QStringLiteral("hudFrame"));
        QVERIFY(hud);
        QCOMPARE(hud->isVisible(), hudShown);
        if (hudShown) {
            QCOMPARE(hud->size(), QSizeF(750, 500));
            // Reads the rendered pixels, as the item tree can't tell what is really painted. The
            // point (4, 4) is near the window's corner and has to stay outside the frame for the
            // comparison to mean anything.
            const QImage image = app.mainWindow()->grabWindow();
            // Around the frame, the window's background.
            QCOMPARE(image.pixelColor(4, 4).name(), QStringLiteral("#fafafa"));
        }
    }

    // Onboarding turned on after the first show brings the window forward; on from the start it
    // does not. While the guide shows the split view takes no clicks and leaves the tree.
    void theGuideLiesOverEverything_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("turned on later") << false;
        QTest::newRow("on at the first show") << true;
    }
    void theGuideLiesOverEverything()
    {
        QFETCH(bool, atStart);
        QTemporaryDir folder;
        const QString guideFile = folder.filePath(QStringLiteral("Guide.qml"));
        {
            // The inner block closes the file, and so flushes it, before the program is told to
            // load it. The folder lives until the test function returns and then takes the file
            // with it.
            QFile file(guideFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("import QtQuick\nRectangle { objectName: \"standInGuide\"; color: \"#123456\" }\n");
        }
        SovriApp& app = makeFixture({QStringLiteral("SOVRI_FIXTURE_REDUCE_MOTION=1")});
        QObject* root = find(app.mainWindow()->contentItem(), QStringLiteral("root"));
        QVERIFY(root);
        // Set before launch() because in the second row the guide is presented at the first show
        // already and needs its source by then.
        root->setProperty("onboardingSource", QUrl::fromLocalFile(guideFile));
        if (atStart)
            app.session().setOnboardingPresented(true);
        QVERIFY(launch());
        // Puts onboarding at the row's value whatever startup made of it, so both rows go on from
        // a known state.
        app.session().setOnboardingPresented(atStart);
        app.session().setProperty("destination", QStringLiteral("home"));
        // The split view shows exactly when the guide does not: shown in the "turned on later"
        // row, not shown in the other.
        QTRY_COMPARE(isShown(item(QStringLiteral("split"))), !atStart);
        // The sum is the window point (110, 123). It is written out because the row leaves the
        // tree with the split view and can't be mapped at the moment of the click. It must follow
        // the sidebar's layout, or the click below tests some other spot.
        const QPoint historyRow(110, 44 + 4 + 18 + 10 + 32 + 15);

        // Away from the window: the guide coming brings it back, unless it was there at the start.
        app.mainWindow()->hide();
        QTRY_VERIFY(!app.mainWindow()->isVisible());
        // Off and on again, so that a real change takes place in both rows. In the "on at the
        // first show" row the value is true already, and setting true alone would change nothing.
        app.session().setOnboardingPresented(false);
        app.session().setOnboardingPresented(true);
        QTRY_VERIFY(isShown(item(QStringLiteral("standInGuide"))) || !app.mainWindow()->isVisible());
        QTRY_VERIFY(app.mainWindow()->isVisible());
        // Three states are told apart here: the guide is shown, the toolbar is not shown, and the
        // split view can't be found in the item tree at all, which is more than being hidden.
        QVERIFY(isShown(item(QStringLiteral("standInGuide"))));
        QVERIFY(!isShown(item(QStringLiteral("toolbar"))));
        QVERIFY(!item(QStringLiteral("split")));
        QVERIFY2(!accessibleNames(app.mainWindow()).contains(QStringLiteral("历史")),
                 qPrintable(accessibleNames(app.mainWindow()).join(u'|')));
        // A click where the history row was changes nothing.
        QTest::mouseClick(app.mainWindow(), Qt::LeftButton, Qt::NoModifier, historyRow);
        // The destination was set to home before, so a press that got through to the sidebar would
        // show up as "history".
        QCOMPARE(app.session().property("destination").toString(), QStringLiteral("home"));

        app.session().setOnboardingPresented(false);
        // Waits for the guide to leave the tree, not just to turn invisible, since a leftover item
        // could still take the click that follows.
        QTRY_VERIFY(!item(QStringLiteral("standInGuide")));
        QVERIFY(isShown(item(QStringLiteral("toolbar"))));
        // The counterpart of the click above: with the guide gone the same row takes a press and
        // the destination changes.
        click(app.mainWindow(), item(QStringLiteral("sidebarRow-history")));
        QTRY_COMPARE(app.session().property("destination").toString(), QStringLiteral("history"));
    }

    void theGuideTurnedOnAtFirstShowDoesNotReopenTheWindow()
    {
        SovriApp& app = makeFixture();
        app.session().setOnboardingPresented(true);
        // The counter is connected before launch(), so it sees the first show as well. One show
        // leaves 1; a hide followed by another show would leave 2, as hiding adds nothing.
        int shows = 0;
        connect(app.mainWindow(), &QWindow::visibleChanged, this, [&](bool visible) { shows += visible ? 1 : 0; });
        QVERIFY(launch());
        QTest::qWait(100);
        QCOMPARE(shows, 1);
    }

    // The consent's buttons follow the waiting capture; its approval opens the settings window
    // only outside onboarding.
    void consentAlert_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QStringList>("buttons");
        // Only a waiting dictation offers the middle button, the one for basic dictation. The
        // "none" row sets no capture mode at all and expects the same two buttons as translation.
        QTest::newRow("dictation") << "dictation" << texts({"下载并启用", "使用基础听写", "稍后"});
        QTest::newRow("translation") << "translation" << texts({"下载并启用", "稍后"});
        QTest::newRow("none") << QString() << texts({"下载并启用", "稍后"});
    }
    void consentAlert()
    {
        QFETCH(QString, pending);
        QFETCH(QStringList, buttons);
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        AppSession& session = app.session();
        // caseNamed() gives an optional that is dereferenced unchecked, so a row's text has to be
        // the exact name of a CaptureMode case, or empty for none. The mode is set before the
        // consent is presented, so the alert opens with its final buttons.
        if (!pending.isEmpty())
            session.setPendingModelCaptureMode(*json::caseNamed<CaptureMode>(pending));
        session.setModelDownloadConsentPresented(true);
        // A popup is a plain QObject and not an item, so item() would not find it; the search has
        // to include QObject children.
        QObject* consent = find(app.mainWindow()->contentItem(), QStringLiteral("consentAlert"));
        QVERIFY(consent);
        // A popup's "opened" turns true only when its enter transition is over, whereas "visible"
        // is true from the start of it.
        QTRY_VERIFY(consent->property("opened").toBool());
        QStringList shown;
        for (const QVariant& button : consent->property("shownButtons").toList())
            shown.append(button.toMap().value(QStringLiteral("text")).toString());
        // Compares the titles in order, so a swapped pair fails as well as a missing button.
        QCOMPARE(shown, buttons);
        QVERIFY(consent->property("message").toString().contains(QStringLiteral("这台电脑")));
        // Escape is "稍后".
        QTest::keyClick(app.mainWindow(), Qt::Key_Escape);
        QTRY_VERIFY(!consent->property("visible").toBool());
        // The session's flag must fall along with the alert. If it stayed set, the session would
        // still count the consent as presented, and anything waiting on it would stay held back.
        QVERIFY(!session.isModelDownloadConsentPresented());
        QVERIFY(!app.settingsWindow()->isVisible());
    }

    void approvingOpensTheSettingsOutsideOnboarding_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::newRow("outside onboarding") << false;
        QTest::newRow("during onboarding") << true;
    }
    void approvingOpensTheSettingsOutsideOnboarding()
    {
        QFETCH(bool, onboarding);
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        // Onboarding is set before the consent is presented, since the approval looks at it to
        // decide whether the settings open.
        app.session().setOnboardingPresented(onboarding);
        app.session().setModelDownloadConsentPresented(true);
        QQuickItem* approve = nullptr;
        QTRY_VERIFY((approve = item(QStringLiteral("consentApprove"))) && approve->isVisible());
        // The button can be visible while the alert is still opening. The pause lets it reach its
        // place before click() works out the position.
        QTest::qWait(50);
        click(app.mainWindow(), approve);
        QTRY_VERIFY(app.session().preferences().hasApprovedModelDownload);
        // In the onboarding row the settings window must not appear, so it is given time to do so
        // before the check.
        QTest::qWait(100);
        QCOMPARE(app.settingsWindow()->isVisible(), !onboarding);
        if (!onboarding)
            QCOMPARE(app.session().property("settingsTab").toString(), QStringLiteral("intelligence"));
    }

    // An error shows the "Sovri" alert after the consent; "好" clears it; markup shows as text.
    void errorAlert()
    {
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        AppSession& session = app.session();
        // Both alerts are asked for at once. The error has to wait its turn: it stays hidden
        // through the pause below and opens once the consent is dismissed.
        session.setModelDownloadConsentPresented(true);
        session.setCurrentError(QStringLiteral("<b>x</b>"));
        QObject* error = find(app.mainWindow()->contentItem(), QStringLiteral("errorAlert"));
        QVERIFY(error);
        QTest::qWait(100);
        QVERIFY(!error->property("visible").toBool());
        session.dismissModelDownloadConsent();
        QTRY_VERIFY(error->property("opened").toBool());
        QCOMPARE(error->property("title").toString(), QStringLiteral("Sovri"));
        QObject* message = find(app.mainWindow()->contentItem(), QStringLiteral("alertMessage"));
        QTRY_VERIFY(message);
        // Looked up under the error alert itself, because a search from the window's content could
        // reach another alert's message of the same name first.
        QCOMPARE(find(error, QStringLiteral("alertMessage"))->property("text").toString(), QStringLiteral("<b>x</b>"));
        // Plain text keeps the tags as characters. With automatic format detection "<b>x</b>"
        // would be drawn as a bold x, and the same would happen to any error that carries markup.
        QCOMPARE(find(error, QStringLiteral("alertMessage"))->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem* ok = nullptr;
        QTRY_VERIFY((ok = qobject_cast<QQuickItem*>(find(error, QStringLiteral("errorOK")))) && ok->isVisible());
        QCOMPARE(ok->property("text").toString(), QStringLiteral("好"));
        QTest::qWait(50);
        click(app.mainWindow(), ok);
        // The button is judged by the session's state and not by the alert's look: the error
        // itself must be gone, or it would still be there to show.
        QTRY_VERIFY(!session.currentError());
        // A new error shows it again.
        session.setCurrentError(QStringLiteral("again"));
        // The same alert object opens a second time, so it follows the session's error and isn't
        // used up by its first closing.
        QTRY_VERIFY(error->property("opened").toBool());
    }

    // The settings' keyring notice, composed at run time, reads in the interface language.
    void theKeyringNoticeIsLocalised()
    {
        // Built by hand because neither helper gives this mix: the twins' empty data with English
        // taken from the environment. m_chinese stays false, so launch() doesn't switch the
        // language back to Chinese.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("en"));
        m_twins = std::make_unique<SessionTwins>();
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *m_updates);
        QVERIFY(launch());
        // The session gets the finished Chinese sentence with the detail already filled in. The
        // translation therefore has to recognise the sentence around the detail and carry the
        // detail over unchanged, as the expected text shows.
        m_app->session().setCurrentError(QStringLiteral("无法读取系统密钥环中的 API 密钥，本次以空密钥继续：%1")
                                             .arg(QStringLiteral("org.freedesktop.secrets was not provided")));
        QObject* error = find(m_app->mainWindow()->contentItem(), QStringLiteral("errorAlert"));
        QTRY_VERIFY(error && error->property("opened").toBool());
        QCOMPARE(error->property("message").toString(),
                 QStringLiteral("Cannot read the API key from the system keyring; continuing with an empty key this time: "
                                "org.freedesktop.secrets was not provided"));
    }

    // Qt Quick fires only a modal popup's own shortcuts: the window's commands ride along.
    void windowCommandsWorkWhileAnAlertShows()
    {
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        app.session().setCurrentError(QStringLiteral("boom"));
        QObject* error = find(app.mainWindow()->contentItem(), QStringLiteral("errorAlert"));
        QTRY_VERIFY(error && error->property("opened").toBool());
        app.mainWindow()->requestActivate();
        // Shortcuts are matched in the window that has the focus, so the key is sent only once the
        // main window has it.
        QTRY_COMPARE(QGuiApplication::focusWindow(), app.mainWindow());
        // Made by the shortcut's first use.
        QVERIFY(!app.hasSettingsWindow());
        QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        // hasSettingsWindow() is asked first, so the poll reaches for the window only after it has
        // been made.
        QTRY_VERIFY(app.hasSettingsWindow() && app.settingsWindow()->isVisible());
        // Hidden so that the check at the end needs the second key press to show it again.
        app.settingsWindow()->hide();
        // Closed again, the window's own copy serves alone.
        app.session().dismissCurrentError();
        // Waits until the alert is completely gone. While it is still closing, its own copy of the
        // shortcut could answer in place of the window's.
        QTRY_VERIFY(!error->property("visible").toBool());
        app.mainWindow()->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), app.mainWindow());
        QTest::keyClick(app.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(app.settingsWindow()->isVisible());
    }
    // ---- Sidebar

    void theSidebarCountsWhatIsStored()
    {
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        AppSession& session = app.session();
        // A missing row, a missing badge and a hidden badge all give an empty string, which the
        // checks below read as "no count".
        const auto badge = [&](const QString& destination) -> QString {
            QObject* row = find(app.mainWindow()->contentItem(), QStringLiteral("sidebarRow-") + destination);
            auto* item = qobject_cast<QQuickItem*>(find(row, QStringLiteral("badge")));
            return item && item->isVisible() ? item->property("text").toString() : QString();
        };
        // With nothing stored no row shows a badge, so a zero is left out instead of written.
        for (const char* destination : {"home", "history", "dictionary", "appTones"})
            QCOMPARE(badge(QString::fromLatin1(destination)), QString());

        session.setDictionaryEntries({DictionaryEntry{.id = QUuid::createUuid(), .phrase = QStringLiteral("sovri")}});
        QTRY_COMPARE(badge(QStringLiteral("dictionary")), QStringLiteral("1"));
        // Every stored entry counts, not only the page the history list loaded.
        QList<HistoryEntry> stored;
        // Sixty entries one minute apart, going back from the pinned instant: the first at 15:30,
        // the last, 59 minutes earlier, at 14:31.
        for (int i = 0; i < 60; ++i)
            stored.append(HistoryEntry{.id = QUuid::createUuid(), .createdAt = pinnedNow.addSecs(-60 * i),
                                       .rawText = QStringLiteral("文本"), .finalText = QStringLiteral("文本")});
        // The loaded list gets one entry and the usage entries all 60, so a badge of 60 can only
        // come from the usage entries; counting the list would give 1.
        session.setHistoryEntries(stored.mid(0, 1));
        session.setHistoryUsageEntries(stored);
        QTRY_COMPARE(badge(QStringLiteral("history")), QStringLiteral("60"));
        session.modifyPreferences([](UserPreferences& preferences) {
            preferences.appToneProfiles.append(AppToneProfile{});
            preferences.appToneProfiles.append(AppToneProfile{});
        });
        QTRY_COMPARE(badge(QStringLiteral("appTones")), QStringLiteral("2"));
        QCOMPARE(badge(QStringLiteral("home")), QString());

        QQuickItem* tones = item(QStringLiteral("sidebarRow-appTones"));
        click(app.mainWindow(), tones);
        QTRY_COMPARE(session.property("destination").toString(), QStringLiteral("appTones"));
        // Assistive technology presses a row.
        QAccessibleInterface* historyRow = QAccessible::queryAccessibleInterface(item(QStringLiteral("sidebarRow-history")));
        // The row's accessible name is the bare title, although its badge reads 60 at this point.
        QCOMPARE(historyRow->text(QAccessible::Name), QStringLiteral("历史"));
        historyRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(session.property("destination").toString(), QStringLiteral("history"));
        // A destination set elsewhere moves the selection.
        session.setProperty("destination", QStringLiteral("dictionary"));
        // The rows count from 0: home, history, dictionary, app tones. The dictionary is therefore
        // index 2.
        QTRY_COMPARE(item(QStringLiteral("sidebarList"))->property("currentIndex").toInt(), 2);
    }

    void theDictionaryToolbarFits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << QStringLiteral("simplifiedChinese");
        QTest::newRow("English") << QStringLiteral("english");
    }

    // At the window's minimum width, with five-digit counts in the scope picker: the toolbar lies
    // beside the title and inside the window, "新建" included, its items side by side.
    void theDictionaryToolbarFits()
    {
        QFETCH(QString, language);
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        AppSession& session = app.session();
        session.preferencesObject()->setAppLanguage(language);
        QList<DictionaryEntry> entries;
        // Odd entries are manual and even ones learned, which makes 10000 of each. Every fourth,
        // from i = 1, gets a replacement that differs from its phrase ("term1" becomes "term1 in
        // full"), 5000 in all and all of them manual. The rest have a replacement equal to the
        // phrase.
        for (int i = 0; i < 20000; ++i) {
            const QString phrase = QStringLiteral("term%1").arg(i);
            entries.append(DictionaryEntry{.id = QUuid::createUuid(), .phrase = phrase,
                                           .replacement = i % 4 == 1 ? phrase + QStringLiteral(" in full") : phrase,
                                           .source = i % 2 ? DictionaryEntrySource::manual : DictionaryEntrySource::learned});
        }
        session.setDictionaryEntries(entries);
        session.setProperty("destination", QStringLiteral("dictionary"));
        QQuickWindow* window = app.mainWindow();
        window->resize(window->minimumWidth(), window->height());
        // A resize request can take effect later, so the measuring starts only when the window
        // reports the new width.
        QTRY_COMPARE(window->width(), window->minimumWidth());
        QQuickItem* all = nullptr;
        // Waits for the count itself. Measured earlier, the picker could still hold shorter
        // numbers and seem to fit.
        QTRY_VERIFY((all = item(QStringLiteral("scope-all"))) && all->property("text").toString().endsWith(u" 20000"));
        QQuickItem* create = item(QStringLiteral("newEntryButton"));
        QQuickItem* title = item(QStringLiteral("toolbarTitle"));
        QVERIFY(create && title);
        // The button, the row and the title have different parents, so positions are compared only
        // after mapping them to the scene, where the window spans 0 to its width.
        const auto sceneRect = [](QQuickItem* shown) {
            return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        };
        QTRY_VERIFY2(sceneRect(create).right() <= window->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(sceneRect(create).right()).arg(window->width())));
        // The toolbar's items are the siblings of the "new" button. Hidden ones are left out, as
        // they may keep an old position that overlaps a shown one.
        QQuickItem* row = create->parentItem();
        QList<QQuickItem*> shown;
        for (QQuickItem* child : row->childItems())
            if (isShown(child))
                shown.append(child);
        // Child order need not be left to right, and the overlap check below compares neighbours,
        // so the items are sorted by position first.
        std::ranges::sort(shown, {}, [](QQuickItem* i) { return i->x(); });
        // Uses the title's implicit width, the room its full text needs. Its actual width might be
        // stretched or cut short by the layout and hide a collision.
        QVERIFY(sceneRect(shown.first()).left() >= sceneRect(title).left() + title->implicitWidth());
        // Half a pixel of slack allows for fractional positions: an item at 100 that is 80 wide
        // may be followed by one at 179.6, but not by one at 179.4.
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY2(shown[i - 1]->x() + shown[i - 1]->width() <= shown[i]->x() + 0.5,
                     qPrintable(shown[i - 1]->objectName() + QStringLiteral(" overlaps ") + shown[i]->objectName()));
        // Each scope's title and count are shown whole.
        for (const char* scope : {"all", "learned", "manual", "snippets", "suggestions"}) {
            QQuickItem* segment = item(QStringLiteral("scope-") + QLatin1String(scope));
            QVERIFY(segment);
            QQuickItem* label = segment->property("contentItem").value<QQuickItem*>();
            QVERIFY(label);
            // Two ways of not fitting are covered: a text that was shortened reports "truncated",
            // and one that isn't shortened but runs over its box paints wider than the label.
            QVERIFY2(!label->property("truncated").toBool()
                         && label->property("paintedWidth").toReal() <= label->width() + 0.5,
                     qPrintable(segment->property("text").toString()));
        }
    }

    void upAndDownMoveTheDestination()
    {
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        QQuickItem* list = item(QStringLiteral("sidebarList"));
        // Key presses go to the item with active focus, so the list needs it before the arrows
        // mean anything. Each step then waits for the destination, so the next key starts from the
        // settled row.
        list->forceActiveFocus();
        QTRY_VERIFY(list->hasActiveFocus());
        QTest::keyClick(app.mainWindow(), Qt::Key_Down);
        QTRY_COMPARE(app.session().property("destination").toString(), QStringLiteral("history"));
        QTest::keyClick(app.mainWindow(), Qt::Key_Down);
        QTRY_COMPARE(app.session().property("destination").toString(), QStringLiteral("dictionary"));
        QTest::keyClick(app.mainWindow(), Qt::Key_Up);
        QTRY_COMPARE(app.session().property("destination").toString(), QStringLiteral("history"));
    }

    void theCardTellsTheLocalModelsState()
    {
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        AppSession& session = app.session();
        session.setIntelligenceMode(IntelligenceMode::local);
        LocalModelStatus status;
        status.state = LocalModelState::downloading;
        // Chosen so that rounding shows: 0.424 is 42.4 percent and reads as "42%".
        status.progress = 0.424;
        session.setModelStatus(status);
        QObject* card = find(app.mainWindow()->contentItem(), QStringLiteral("intelligenceCard"));
        QVERIFY(card);
        // QObject::property() doesn't resolve an attached name such as "Accessible.name" and gives
        // an empty value, so the name is read from the accessibility interface. Were the property
        // ever found, the comparison would get an empty string and fail.
        QTRY_COMPARE(card->property("Accessible.name").toString().isEmpty()
                         ? QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name)
                         : QString(),
                     QStringLiteral("本地 AI · 下载中 42%"));
        // Looks the dot up and reads its colour on every call, as the colour changes with the
        // model's state. It is compared with the theme's own values, so the test holds whichever
        // palette is active.
        const auto dot = [&] { return find(card, QStringLiteral("intelligenceDot"))->property("color").value<QColor>(); };
        QObject* theme = app.theme();
        QCOMPARE(dot(), theme->property("warning").value<QColor>());
        status.state = LocalModelState::loaded;
        status.progress = 1;
        session.setModelStatus(status);
        QTRY_COMPARE(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name),
                     QStringLiteral("本地 AI · AI 润色已开启"));
        QCOMPARE(dot(), theme->property("success").value<QColor>());
        QVERIFY(find(card, QStringLiteral("intelligenceText"))->property("text").toString().contains(QStringLiteral("本地 AI")));

        // The card opens the intelligence tab, the gear the general one.
        click(app.mainWindow(), qobject_cast<QQuickItem*>(card));
        QTRY_VERIFY(app.settingsWindow()->isVisible());
        QCOMPARE(session.property("settingsTab").toString(), QStringLiteral("intelligence"));
        // The settings window has just come up, so the main window is made active again before its
        // gear is clicked.
        app.mainWindow()->requestActivate();
        click(app.mainWindow(), item(QStringLiteral("settingsButton")));
        // The settings window is open already, so its visibility would prove nothing here; the
        // change of tab from "intelligence" to "general" does.
        QTRY_COMPARE(session.property("settingsTab").toString(), QStringLiteral("general"));
        QVERIFY(!item(QStringLiteral("updateButton"))->isVisible());
    }

    void theUpdateButtonShowsWhileAnUpdateIsOffered()
    {
        appcast::FeedRig feed;
        feed.answer = appcast::feed({appcast::release("121", "1.2.1")});
        m_twins = std::make_unique<SessionTwins>();
        m_clock = std::make_shared<VirtualClock>(pinnedNow);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QDir::homePath());
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *feed.controller, nullptr, m_clock);
        QVERIFY(launch());
        // The offer comes by way of the feed and its controller, so it gets a much longer limit
        // than the default of the QTRY macros.
        QTRY_VERIFY_WITH_TIMEOUT(feed.controller->updateAvailable(), 20000);
        QTRY_VERIFY(item(QStringLiteral("updateButton"))->isVisible());
        // The feed and its controller end with this function, before cleanup() runs, so the
        // program that uses them has to be taken down here.
        m_app.reset();
        settlePostedEvents();
    }

    // ---- Home

    void anEmptyHistoryInvitesToTryIt()
    {
        SovriApp& app = makeEmpty();
        QVERIFY(launch());
        QQuickItem* empty = item(QStringLiteral("homeEmpty"));
        QTRY_VERIFY(empty && empty->isVisible());
        QCOMPARE(empty->property("title").toString(), QStringLiteral("按 Ctrl 说一句话试试"));
        QVERIFY(!item(QStringLiteral("homeDashboard"))->isVisible());
        // Fills the visible height; the range picker stays in the toolbar.
        QCOMPARE(empty->height(), item(QStringLiteral("homeScroll"))->property("availableHeight").toReal());
        QVERIFY(isShown(item(QStringLiteral("rangePicker"))));
        // The sentence follows the shortcut.
        app.session().modifyPreferences([](UserPreferences& preferences) { preferences.hotkeys.front().displayName = QStringLiteral("F8"); });
        // The title is built from the display name of the first hotkey and is expected to change
        // without the page being rebuilt.
        QTRY_COMPARE(empty->property("title").toString(), QStringLiteral("按 F8 说一句话试试"));
    }

    void theRangeChangesTheFiguresNotTheChart()
    {
        SovriApp& app = makeFixture();
        QVERIFY(launch());
        QTRY_VERIFY(isShown(item(QStringLiteral("homeDashboard"))));
        QQuickItem* chart = item(QStringLiteral("weekChart"));
        QVERIFY(chart);
        // The figures are looked up anew on each call because the test leaves the page and comes
        // back, which replaces the items. Their accessible names carry the range's title as well
        // as the number.
        const auto figures = [&] {
            QStringList names;
            for (QQuickItem* stat : item(QStringLiteral("figures"))->childItems())
                names.append(QAccessible::queryAccessibleInterface(stat)->text(QAccessible::Name));
            return names;
        };
        const QStringList today = figures();
        QVERIFY2(today.constFirst().startsWith(QStringLiteral("今天 ")), qPrintable(today.join(u'|')));
        // Kept to be compared after the range has changed: the chart covers its last seven days
        // whatever the picker says.
        const QString chartName = QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Name);
        QVERIFY2(chartName.startsWith(QStringLiteral("近 7 天字数，")), qPrintable(chartName));
        click(app.mainWindow(), item(QStringLiteral("range-allTime")));
        QTRY_VERIFY(figures().constFirst().startsWith(QStringLiteral("全部 ")));
        QVERIFY(figures() != today);
        QCOMPARE(QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Name), chartName);
        // A page built afresh starts at today.
        app.session().setProperty("destination", QStringLiteral("history"));
        // Waits until the old page is gone, so the items found next belong to a new one and not to
        // the page that still had the whole range chosen.
        QTRY_VERIFY(!item(QStringLiteral("figures")));
        app.session().setProperty("destination", QStringLiteral("home"));
        QTRY_VERIFY(item(QStringLiteral("figures")));
        QTRY_COMPARE(figures(), today);
    }

    // The chart sits beside the figures while figures + 28 + 180 fit, else below; the figures
    // keep their width either way.
    void theChartMovesBelowWhenNarrow()
    {
        SovriApp& app = makeFixture();
        QVERIFY(launch());
        app.mainWindow()->resize(1280, 800);
        QTRY_VERIFY(isShown(item(QStringLiteral("homeHero"))));
        QQuickItem* hero = item(QStringLiteral("homeHero"));
        QQuickItem* figures = item(QStringLiteral("figures"));
        QQuickItem* chart = item(QStringLiteral("weekChart"));
        QTRY_VERIFY(hero->property("wide").toBool());
        // The chart's left edge is compared with the end of the figures' implicit width, so beside
        // means past everything the figures draw.
        QVERIFY(chart->mapToScene({0, 0}).x() > figures->mapToScene({figures->implicitWidth(), 0}).x());
        // A column narrower than figures + 208 (the narrowest window still fits the row): the
        // chart goes below, as wide as the column.
        QQmlProperty limit(hero, QStringLiteral("Layout.maximumWidth"), qmlContext(hero));
        // The limit is 8 short of the 28 + 180 the chart needs beside the figures: with figures
        // 300 wide the column gets 500 where 508 would do. write() gives false if the attached
        // property can't be resolved or set, which would leave the rest without effect.
        QVERIFY(limit.write(figures->implicitWidth() + 200));
        QTRY_VERIFY(!hero->property("wide").toBool());
        QVERIFY(chart->mapToScene({0, 0}).y() >= figures->mapToScene({0, figures->height()}).y());
        QCOMPARE(chart->width(), hero->width());
        QCOMPARE(figures->width(), figures->implicitWidth());
        // Exactly the needed width, 508 in the same example, is wide again, so the limit itself
        // counts as fitting.
        QVERIFY(limit.write(figures->implicitWidth() + 208));
        QTRY_VERIFY(hero->property("wide").toBool());
        QCOMPARE(figures->width(), figures->implicitWidth());
    }

    void recentRowsOpenHistoryAndCopy()
    {
        SovriApp& app = makeFixture();
        QVERIFY(launch());
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = item(QStringLiteral("recentRow"))) && isShown(row));
        // A known text on the clipboard makes the copy provable, since an earlier test may have
        // left the same words there.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Pointing shows the copy button in place of the time.
        const QPoint centre = row->mapToScene({row->width() / 2, row->height() / 2}).toPoint();
        QTest::mouseMove(app.mainWindow(), centre);
        QQuickItem* copy = qobject_cast<QQuickItem*>(find(row, QStringLiteral("recentCopy")));
        QTRY_VERIFY(copy->isVisible());
        QVERIFY(!qobject_cast<QQuickItem*>(find(row, QStringLiteral("recentTime")))->isVisible());
        // The row keeps its height when the button takes the time's place, so the list doesn't
        // shift under the pointer.
        QCOMPARE(row->height(), 40.0);
        click(app.mainWindow(), copy);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), row->property("finalText").toString());
        // The button lies inside the row, so its click must not also count as a press on the row,
        // which would open the history.
        QCOMPARE(app.session().property("destination").toString(), QStringLiteral("home"));

        // The named actions, as assistive technology finds them.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        // To assistive technology the row is one button without children, so the copy button can't
        // be reached as an element of its own and has to be offered as a named action instead.
        QCOMPARE(accessible->childCount(), 0);
        QVERIFY(accessible->text(QAccessible::Name).contains(QStringLiteral("，")));
        QAccessibleActionInterface* actions = accessible->actionInterface();
        QVERIFY(actions);
        QCOMPARE(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("复制")}));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        actions->doAction(QStringLiteral("复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(), row->property("finalText").toString());

        // Elsewhere on the row: the history page, and nothing copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The text is a spot on the row away from the copy button. Its click must change the
        // destination and leave "before" on the clipboard.
        click(app.mainWindow(), qobject_cast<QQuickItem*>(find(row, QStringLiteral("recentText"))));
        QTRY_COMPARE(app.session().property("destination").toString(), QStringLiteral("history"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void aLearnedChipOpensTheDictionary()
    {
        SovriApp& app = makeFixture();
        QVERIFY(launch());
        AppSession& session = app.session();
        DictionaryEntry learned{.id = QUuid::createUuid(), .phrase = QStringLiteral("搜瑞"), .replacement = QStringLiteral("Sovri"),
                                .source = DictionaryEntrySource::learned, .createdAt = pinnedNow.addDays(-1),
                                .updatedAt = pinnedNow.addDays(-1)};
        session.setDictionaryEntries({learned});
        QQuickItem* chip = nullptr;
        // The chip's object name holds the entry's id without braces and in capitals; toString()
        // alone gives small letters and the name would not match.
        const QString name = QStringLiteral("learned-") + learned.id.toString(QUuid::WithoutBraces).toUpper();
        QTRY_VERIFY((chip = item(name)) && isShown(chip));
        QCOMPARE(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), QStringLiteral("搜瑞 → Sovri"));
        click(app.mainWindow(), chip);
        QTRY_COMPARE(session.property("destination").toString(), QStringLiteral("dictionary"));
    }

    void theMicrophoneMenuFollowsTheChoice()
    {
        SovriApp& app = makeFixture();
        QVERIFY(launch());
        AppSession& session = app.session();
        QObject* system = nullptr;
        QTRY_VERIFY((system = find(app.mainWindow()->contentItem(), QStringLiteral("microphoneMenu"))));
        // The list of devices may arrive after launch, so it is polled before its first entry is
        // used.
        QTRY_VERIFY(session.audioInputDevices().size() > 0);
        const QString uid = session.audioInputDevices().constFirst().uid();
        QObject* menu = system;
        // The entry is searched for on every call, since the menu may rebuild its entries when the
        // choice or the devices change. A missing entry counts as unchecked.
        const auto checked = [&](const QString& name) {
            QObject* entry = find(menu, name);
            return entry && entry->property("checked").toBool();
        };
        // The stored choice decides what is expected, so the check holds whether the fixture
        // starts with a device or with the system's input.
        QCOMPARE(checked(QStringLiteral("microphone-system")), !session.preferences().microphoneDeviceUID.has_value());
        session.selectMicrophone(uid);
        QTRY_VERIFY(checked(QStringLiteral("microphone-") + uid));
        QVERIFY(!checked(QStringLiteral("microphone-system")));
        session.selectMicrophone(std::nullopt);
        QTRY_VERIFY(checked(QStringLiteral("microphone-system")));
        QVERIFY(!checked(QStringLiteral("microphone-") + uid));
    }

    // Chosen from the menu, also when it is the checked choice already: the mark stays on the
    // current choice alone. A device's name is shown as it is, "&" included.
    void theMicrophoneMenuKeepsItsMarkWhenChosenAgain_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("marked");
        const QString system = QStringLiteral("microphone-system");
        const QString amp = QStringLiteral("microphone-amp");
        // The first two rows end on a choice that was already checked, where a plain toggle would
        // take the mark away. The third changes from the device back to the system.
        QTest::newRow("system, again") << QStringList{system} << system;
        QTest::newRow("a device, again") << QStringList{amp, amp} << amp;
        QTest::newRow("a device, then system") << QStringList{amp, system} << system;
    }
    void theMicrophoneMenuKeepsItsMarkWhenChosenAgain()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, marked);
        SovriApp& app = makeFixture();
        QVERIFY(launch());
        AppSession& session = app.session();
        QQuickWindow* window = app.mainWindow();
        QObject* menu = nullptr;
        QTRY_VERIFY((menu = find(window->contentItem(), QStringLiteral("microphoneMenu"))));
        QTRY_VERIFY(session.audioInputDevices().size() > 0);
        QList<AudioInputDevice> devices = session.audioInputDevices();
        // Added to the existing devices under the uid "amp", which the menu turns into the entry
        // "microphone-amp". Its name holds an "&" that a menu would otherwise take as a mnemonic.
        devices.append(AudioInputDevice(QStringLiteral("amp"), QStringLiteral("A & B"), false));
        session.setAudioInputDevices(devices);
        // Every row starts from the system's input, so the first click of "system, again" does
        // land on the checked entry.
        session.selectMicrophone(std::nullopt);
        QObject* amp = nullptr;
        QTRY_VERIFY((amp = find(menu, QStringLiteral("microphone-amp"))));
        // Compares what is drawn and not the entry's "text", which may hold the name in another
        // form to keep the "&".
        QCOMPARE(drawnTexts(amp), QStringList{QStringLiteral("A & B")});

        const QStringList names = {QStringLiteral("microphone-system"), QStringLiteral("microphone-amp")};
        // Choosing an entry closes the menu, so each click opens it again. The entry is looked up
        // after the opening, and the wait at the end keeps the next click on the button from
        // meeting a menu that is still closing.
        for (const QString& name : clicks) {
            click(window, item(QStringLiteral("microphoneButton")));
            QTRY_VERIFY(menu->property("opened").toBool());
            auto* entry = qobject_cast<QQuickItem*>(find(menu, name));
            QVERIFY(entry);
            QTRY_VERIFY(isShown(entry));
            click(window, entry);
            QTRY_VERIFY(!menu->property("visible").toBool());
        }
        // The system's input is stored as no device at all, and a device by its uid "amp", not by
        // the entry's object name.
        QTRY_COMPARE(session.preferences().microphoneDeviceUID,
                     marked == u"microphone-system" ? std::nullopt : std::optional<QString>(QStringLiteral("amp")));
        // Both entries are checked each time, so a mark left on the old choice fails as well as
        // one missing from the new.
        for (const QString& name : names)
            QCOMPARE(find(menu, name)->property("checked").toBool(), name == marked);
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The tests hide the main window and close the settings. Without this, closing the last
    // visible window could ask the application to quit in the middle of a run.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
