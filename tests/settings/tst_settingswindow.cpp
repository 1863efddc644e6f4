// The settings window of a fixture program, offscreen: the forwarding of preference changes while
// it is open, the language of the open window, and the privacy tab's retention choices.
#include "tests/support/QuickItems.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "app/session/SessionPreferences.h"
#include "app/updates/AppUpdateController.h"
#include "core/model/ai/AIUsageRecord.h"
#include "core/storage/FileSystemError.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <functional>

using namespace sovri;

// Runs a whole SovriApp on the twins of SessionTwins and checks what the settings window shows and
// what the twins record. A test calls launch() to build the program on one tab, then openTab() to
// show the window and get that tab's item; launch() has to come first, since it sets the members
// the helpers use. There is no init(), because tab, language and stored data differ from test to
// test. cleanup() takes the program down after each data row.
class SettingsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    // Declared between the twins and the program: members are destroyed in reverse order, so the
    // program goes before what it was built on.
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;
    // Borrowed from m_app and set again by each launch(); not to be used after cleanup().
    QQuickWindow* m_window = nullptr;

    AppSession& session() const { return m_app->session(); }

    // `language` empty: the preference decides. `prepare` fills the twins before the program
    // starts (the fixture may show the window, and read its data, at once).
    void launch(const QString& tab, const QString& language = QStringLiteral("zh-Hans"),
                const std::function<void(SessionTwins&)>& prepare = {})
    {
        // Starts empty, so this object holds the fixture's variables and nothing from the shell
        // that runs the test.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        // An empty language leaves the variable out instead of setting it to an empty text.
        if (!language.isEmpty())
            environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), language);
        // For the tab "privacy" this gives "settings-privacy", and qmlSettingsTab() below has to
        // answer "privacy".
        environment.insert(QStringLiteral("SOVRI_FIXTURE_PRESENTATION"), QStringLiteral("settings-") + tab);
        m_twins = std::make_unique<SessionTwins>();
        // The default argument is an empty std::function, and calling one throws.
        if (prepare)
            prepare(*m_twins);
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(m_twins->dependencies(), environment, *m_updates);
        m_app->finishLaunching();
        // A wait that fails returns from launch() here, so the window is fetched only from a
        // program that has started on the right tab.
        QTRY_COMPARE(session().qmlSettingsTab(), tab);
        QTRY_VERIFY(session().isStarted());
        m_window = m_app->settingsWindow();
    }

    // Shows the window and returns the item of the current tab, or null when the window, the page
    // or the item does not appear in time. It answers null because the QVERIFY macros contain a
    // bare return, which does not compile in a function with a result; callers write
    // QVERIFY(openTab()) instead.
    QObject* openTab()
    {
        m_app->showSettings();
        if (!QTest::qWaitForWindowExposed(m_window))
            return nullptr;
        QObject* page = nullptr;
        // The assignment is the condition: the wait ends at the first non-null pointer and leaves
        // it in `page`.
        if (!QTest::qWaitFor([&] { return (page = m_window->findChild<QObject*>(QStringLiteral("settingsPage"))); }))
            return nullptr;
        QObject* item = nullptr;
        // A property that is missing or still null converts to a null pointer, so the wait simply
        // goes on.
        if (!QTest::qWaitFor([&] { return (item = page->property("item").value<QObject*>()); }, 2000))
            return nullptr;
        return item;
    }

    // The label on a tab's button, found by object name: "shortcuts" looks for
    // "settingsTab-shortcuts". A missing strip or button gives an empty text, so a QTRY_COMPARE
    // around it keeps trying.
    QString tabLabel(const QString& tag) const
    {
        auto* strip = m_window->findChild<QQuickItem*>(QStringLiteral("settingsTabStrip"));
        for (QQuickItem* button : strip ? strip->childItems() : QList<QQuickItem*>{}) {
            if (button->objectName() == QStringLiteral("settingsTab-") + tag)
                return button->property("text").toString();
        }
        return {};
    }

private slots:
    void cleanup()
    {
        // The program was built from the twins' dependencies and the update controller, so it goes
        // first.
        m_app.reset();
        m_updates.reset();
        m_twins.reset();
        // Comes last, after the three objects whose destruction may have posted events.
        settlePostedEvents();
    }

    // One save per turn of changes while open; none on opening, none from here once closed.
    void forwarding()
    {
        launch(QStringLiteral("shortcuts"));
        // Lets saves made by the launch itself arrive before they are counted.
        QTest::qWait(50);
        // A baseline, because the launch may already have saved; the counts below are relative to
        // it.
        const qsizetype before = m_twins->preferences->saved.size();
        QVERIFY(openTab());
        QTest::qWait(50);
        // Fails if filling the window's controls counts as a change and writes the preferences
        // back.
        QCOMPARE(m_twins->preferences->saved.size(), before);

        SessionPreferences* preferences = session().preferencesObject();
        // Negating the current value makes a real change whatever the twins started with.
        preferences->setQuickDictateEnabled(!preferences->quickDictateEnabled());
        preferences->setMuteOtherAudio(!preferences->muteOtherAudio());
        // Both setters ran without a return to the event loop, so they share one save: before + 1,
        // not before + 2.
        QTRY_COMPARE(m_twins->preferences->saved.size(), before + 1);
        // The comparison above stops at its first match; this wait gives a second, late save time
        // to show.
        QTest::qWait(50);
        QCOMPARE(m_twins->preferences->saved.size(), before + 1);
        // The one save must hold both new values, so it was taken after the second setter and not
        // between them.
        QCOMPARE(m_twins->preferences->saved.back().quickDictateEnabled, preferences->quickDictateEnabled());
        QCOMPARE(m_twins->preferences->saved.back().muteOtherAudio, preferences->muteOtherAudio());

        m_window->close();
        // The page disappears with the closed window; the next change must come after that to test
        // the closed state.
        QTRY_VERIFY(!m_window->findChild<QObject*>(QStringLiteral("settingsPage")));
        preferences->setQuickDictateEnabled(!preferences->quickDictateEnabled());
        // An absence cannot be polled for, hence a fixed wait.
        QTest::qWait(50);
        QCOMPARE(m_twins->preferences->saved.size(), before + 1);
    }

    // A language chosen in the window re-labels it at once, and is saved like any change.
    void languageRelabelsTheOpenWindow()
    {
        // The empty language matters here: the label has to follow the preference.
        launch(QStringLiteral("shortcuts"), QString());
        // Sets a known starting language, so that the later English label can come only from the
        // change made below.
        session().modifyPreferences([](UserPreferences& p) { p.appLanguage = AppLanguage::simplifiedChinese; });
        QVERIFY(openTab());
        QTRY_COMPARE(tabLabel(QStringLiteral("shortcuts")), QStringLiteral("快捷键"));
        session().preferencesObject()->setAppLanguage(QStringLiteral("english"));
        QTRY_COMPARE(tabLabel(QStringLiteral("shortcuts")), QStringLiteral("Shortcuts"));
        // A reference, so each try of the wait below sees the saves added since.
        const auto& saved = m_twins->preferences->saved;
        // The empty check comes first, because back() needs at least one element.
        QTRY_VERIFY(!saved.isEmpty() && saved.back().appLanguage == AppLanguage::english);
    }

    // Two languages by six tabs make twelve rows, named like "privacy-en".
    void tabHeights_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("height");
        // Heights of the page, without what lies above it in the window.
        const QList<std::pair<const char*, int>> tabs = {{"general", 580}, {"shortcuts", 580}, {"intelligence", 580},
                                                         {"usage", 580},   {"privacy", 320},   {"about", 500}};
        // addRow() formats its name in printf style and needs the plain char pointers; the columns
        // were declared as QString, so the values are converted.
        for (const char* language : {"zh-Hans", "en"})
            for (const auto& [tab, height] : tabs)
                QTest::addRow("%s-%s", tab, language) << QString::fromLatin1(tab) << QString::fromLatin1(language) << height;
    }

    // Each tab has its fixed height whatever its content (the intelligence tab without AI is
    // short), opened on it or chosen after another.
    void tabHeights()
    {
        QFETCH(QString, tab);
        QFETCH(QString, language);
        QFETCH(int, height);
        launch(tab, language);
        // Raw mode gives the short form of the intelligence tab, so its 580 cannot come from the
        // content.
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::raw); });
        QVERIFY(openTab());
        auto* page = m_window->findChild<QQuickItem*>(QStringLiteral("settingsPage"));
        QVERIFY(page);
        // The macros inside return from the lambda only, so the caller has to ask
        // currentTestFailed() before it goes on.
        const auto check = [&] {
            QTRY_VERIFY(page->property("item").value<QQuickItem*>());
            QCOMPARE(page->height(), qreal(height));
            QCOMPARE(page->property("item").value<QQuickItem*>()->height(), qreal(height));
            // The window ends where the page ends: with the page at y = 60 and a height of 320 it
            // must be 380 high.
            QTRY_COMPARE(m_window->height(), qRound(page->y()) + height);
        };
        check();
        if (QTest::currentTestFailed())
            return;
        // Passes through heights 500 and 320 and back to the tested tab in one go, so a height
        // kept from an earlier tab shows in the second check.
        for (const QString& other : {QStringLiteral("about"), QStringLiteral("privacy"), tab})
            session().setQmlSettingsTab(other);
        check();
        // The room left below the AI-off cards stays empty: the cards keep their own height.
        if (tab == QStringLiteral("intelligence")) {
            auto* cards = m_window->findChild<QQuickItem*>(QStringLiteral("modeCards"));
            QVERIFY(cards);
            // Cards stretched to fill the page would be higher than their implicit height.
            QCOMPARE(cards->height(), cards->implicitHeight());
        }
    }

    void usageFiguresFit_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << QStringLiteral("zh-Hans");
        QTest::newRow("English") << QStringLiteral("en");
    }

    // Figures far wider than their third of the row: each stays on one line within its column,
    // at no less than half the figure size.
    void usageFiguresFit()
    {
        QFETCH(QString, language);
        // One time for both records, so they cannot fall on different days when the test runs
        // across midnight.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto usage = [&](qint64 tokens, bool succeeded) {
            return AIUsageRecord(QUuid::createUuid(), now, AIUsageFeature::dictate, RemoteProviderKind::deepSeek,
                                 QStringLiteral("deepseek-flash"), AITokenUsage(tokens, tokens, 0), 300, succeeded);
        };
        launch(QStringLiteral("usage"), language, [&](SessionTwins& twins) {
            // The large count does not fit 32 bits, hence qint64; the second record is a failed
            // call.
            twins.aiUsage->stored = {usage(4'000'000'000'000, true), usage(1'000, false)};
        });
        QVERIFY(openTab());
        // Found again each time: the tab may be made again as the window settles.
        QQuickItem* figures = nullptr;
        // The search is part of the condition, so every try looks again and `figures` ends as the
        // item that is visible now.
        QTRY_VERIFY((figures = findItem(m_window->contentItem(), QStringLiteral("usageFigures"))) && figures->isVisible());
        const QList<QQuickItem*> values = findItems(figures, QStringLiteral("usageStatValue"));
        QCOMPARE(values.size(), 3);
        // Right edge of the column before; 0 is the left edge of the row.
        qreal previousRight = 0;
        for (QQuickItem* value : values) {
            // An empty text would pass the width checks below without showing anything.
            QTRY_VERIFY(!value->property("text").toString().isEmpty());
            const QString text = value->property("text").toString();
            // The figure's column: its title, the value's row.
            QQuickItem* column = value->parentItem()->parentItem();
            // Uses the painted size, since text can run past its item, and maps it to the column
            // so that any scaling of the item counts.
            const QRectF painted = value->mapRectToItem(
                column, QRectF(0, 0, value->property("paintedWidth").toReal(), value->property("paintedHeight").toReal()));
            QCOMPARE(value->property("lineCount").toInt(), 1);
            // Half a pixel of tolerance, here and below, allows for fractional widths.
            QVERIFY2(value->property("paintedWidth").toReal() <= value->width() + 0.5, qPrintable(text));
            QVERIFY2(painted.right() <= column->width() + 0.5,
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(text).arg(painted.right()).arg(column->width())));
            // Integer division: a font of 25 pixels needs a painted height of at least 12.
            QVERIFY2(painted.height() >= value->property("font").value<QFont>().pixelSize() / 2, qPrintable(text));
            // In the row's coordinates each column must start where the one before ended, so
            // neighbours cannot overlap.
            const QRectF placed = column->mapRectToItem(figures, QRectF(0, 0, column->width(), column->height()));
            QVERIFY2(placed.left() >= previousRight - 0.5, qPrintable(text));
            previousRight = placed.right();
        }
        QVERIFY(previousRight <= figures->width() + 0.5);
    }

    // A longer time applies at once (a week to a month), and a shorter one asks first (forever to
    // a month). Turning saving off has its own action text, and leaving "never" asks for a day but
    // not for forever.
    void retention_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The dialog's action, or empty when the choice applies at once.
        QTest::addColumn<QString>("action");
        QTest::newRow("forever to a month") << "forever" << "oneMonth" << QStringLiteral("确认更改");
        QTest::newRow("a day to never") << "oneDay" << "never" << QStringLiteral("关闭保存");
        QTest::newRow("a week to a month") << "oneWeek" << "oneMonth" << QString();
        QTest::newRow("a day to forever") << "oneDay" << "forever" << QString();
        QTest::newRow("never to a day") << "never" << "oneDay" << QStringLiteral("确认更改");
        QTest::newRow("never to forever") << "never" << "forever" << QString();
        QTest::newRow("the same") << "oneWeek" << "oneWeek" << QString();
    }

    void retention()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, action);
        launch(QStringLiteral("privacy"));
        session().preferencesObject()->setHistoryRetention(from);
        session().savePreferences();
        // Waits until `from` is confirmed as saved, so the change under test starts from stored
        // preferences.
        QTRY_COMPARE(json::caseName(session().preferenceSaveQueue().confirmed().historyRetention), from);
        QObject* tab = openTab();
        QVERIFY(tab);
        auto* dialog = tab->property("retentionConfirmation").value<QObject*>();
        QVERIFY(dialog);
        m_twins->log->clear();
        // A QML function with untyped parameters takes QVariant arguments. The call runs before it
        // returns, so its effect can be checked on the next line.
        QMetaObject::invokeMethod(tab, "requestRetentionChange", Q_ARG(QVariant, to));
        if (action.isEmpty()) {
            // Both are checked because a popup is visible during its opening transition but opened
            // only after it.
            QVERIFY(!dialog->property("opened").toBool() && !dialog->property("visible").toBool());
            QCOMPARE(session().preferencesObject()->historyRetention(), to);
            // Choosing the same value again need not cause a save, so there is none to wait for.
            if (from != to) {
                QTRY_VERIFY(!m_twins->preferences->saved.isEmpty()
                    && json::caseName(m_twins->preferences->saved.back().historyRetention) == to);
                QTRY_VERIFY(!session().pendingRetentionApplication());
            }
            return;
        }
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("actionText").toString(), action);
        // Nothing changes until confirmed.
        QCOMPARE(session().preferencesObject()->historyRetention(), from);
        QVERIFY(!session().pendingRetentionApplication());
        // Called by name in place of a click on the dialog's button.
        QMetaObject::invokeMethod(dialog, "confirmed");
        QCOMPARE(session().preferencesObject()->historyRetention(), to);
        QTRY_VERIFY(!m_twins->preferences->saved.isEmpty()
                    && json::caseName(m_twins->preferences->saved.back().historyRetention) == to);
        // Applied once written.
        QTRY_VERIFY(!session().pendingRetentionApplication());
    }

    // A save that fails after a shorter retention was confirmed purges nothing.
    void failedSavePurgesNothing()
    {
        launch(QStringLiteral("privacy"));
        QObject* tab = openTab();
        QVERIFY(tab);
        // Lets the work of opening the tab end before the log is cleared, or its history reads
        // could be counted below.
        QTest::qWait(50);
        m_twins->log->clear();
        // Set once the tab is open, so that the saves from here on are the ones that fail.
        m_twins->preferences->saveScript.failAlways(FileSystemError(28, QStringLiteral("preferences.json")));
        QMetaObject::invokeMethod(tab, "requestRetentionChange", Q_ARG(QVariant, QStringLiteral("oneDay")));
        QMetaObject::invokeMethod(tab->property("retentionConfirmation").value<QObject*>(), "confirmed");
        QTRY_VERIFY(session().currentError());
        QVERIFY2(session().currentError()->startsWith(QStringLiteral("设置保存失败：")), qPrintable(*session().currentError()));
        // The failed choice is taken back to the value the twins started with.
        QTRY_COMPARE(session().preferencesObject()->historyRetention(), QStringLiteral("forever"));
        QTest::qWait(50);
        // Neither a purge, nor a deletion, nor even a reading of the entries may have happened.
        QCOMPARE(m_twins->log->count(QStringLiteral("history.applyRetention")), 0);
        QCOMPARE(m_twins->log->count(QStringLiteral("history.deleteEntry")), 0);
        QCOMPARE(m_twins->log->count(QStringLiteral("history.entries")), 0);
        // Nothing stays pending that a later, successful save could still carry out.
        QVERIFY(!session().pendingRetentionApplication());
    }
};

// Written out instead of QTEST_MAIN, because the settings below must be in place before any test
// makes a window.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The tests close the window themselves, and that must not ask the application to quit midway.
    QApplication::setQuitOnLastWindowClosed(false);
    // Has to precede the first loading of Qt Quick Controls; a fixed style also keeps measured
    // sizes from following the desktop.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    SettingsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingswindow.moc"
