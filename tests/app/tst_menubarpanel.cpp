// The tray panel: its pure decisions, the usage and time texts, the model over a session of twins
// (capsule, tiles, permission rows, today's AI cost), the focus tracking over a scripted desktop,
// and the view itself offscreen in a program over the fixture data.
#include "tests/app/ScriptedPanelWorkspace.h"
#include "tests/support/QuickItems.h"
#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/session/SessionFixture.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/panel/MenuBarPanelFocus.h"
#include "app/panel/MenuBarPanelModel.h"
#include "app/panel/MenuBarPanelPresentation.h"
#include "app/presentation/BoldMarkup.h"
#include "app/presentation/RelativeTimeText.h"
#include "app/presentation/UsageFormat.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace sovri;
using namespace MenuBarPanelPresentation;

// QVariant can hold these enums only once they are declared as metatypes, and the data tables
// below store them in columns that QFETCH reads back. The macro has to stand at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(sovri::CapturePhase)
Q_DECLARE_METATYPE(sovri::CaptureMode)

namespace {

using Costs = QMap<AIUsageCurrency, double>;

// Mid-afternoon in UTC, so records dated 30 or 60 seconds earlier still fall on 10 March and one
// dated a day earlier falls on the 9th.
const QDateTime fixtureNow(QDate(2026, 3, 10), QTime(15, 30), QTimeZone::utc());

// A usage repository whose every read fails.
class FailingAIUsageRepository final : public AIUsageRepository {
public:
    // Succeeds without keeping the record; in this class only reading goes wrong.
    QCoro::Task<> append(AIUsageRecord) override { co_return; }
    QCoro::Task<QList<AIUsageRecord>> records(QDateTime) override
    {
        throw std::runtime_error("disk unreadable");
        // Never reached, but its presence makes the function a coroutine. Without it the exception
        // would leave the call itself instead of arriving where the task is awaited.
        co_return {};
    }
    QCoro::Task<> deleteAll() override { co_return; }
};

// Feature, provider and the two trailing arguments are the same for every record, so cost
// differences in the tests come from date, model and tokens alone. A nullopt for the tokens stands
// for a call whose counts were not reported.
AIUsageRecord usageRecord(const QDateTime& date, const QString& model, std::optional<AITokenUsage> tokens)
{
    return AIUsageRecord(QUuid::createUuid(), date, AIUsageFeature::dictate, RemoteProviderKind::custom, model,
                         tokens, 300, true);
}

// Raw and final text are equal, so an entry made from an empty string has no text in either field.
// Passing a null application name gives an entry without a source application.
HistoryEntry historyEntry(const QString& text, const QDateTime& createdAt, const QString& application = QStringLiteral("Editor"))
{
    HistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.createdAt = createdAt;
    entry.finalText = text;
    entry.rawText = text;
    entry.applicationName = application;
    return entry;
}

// The waveform pulses under `item` that run now.
int runningPulses(QQuickItem* item)
{
    // The pulses are plain QObjects, so childItems() alone would not reach them. Each item is
    // searched for its direct object children and the recursion then follows the visual tree.
    // Searching recursively in findChildren as well would count a pulse once for every ancestor.
    int running = 0;
    for (QObject* pulse : item->findChildren<QObject*>(QStringLiteral("waveformPulse"), Qt::FindDirectChildrenOnly))
        running += pulse->property("running").toBool() ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        running += runningPulses(child);
    return running;
}

void click(QQuickWindow* window, QQuickItem* item)
{
    // The item's centre is mapped through all its parents into window coordinates, because the
    // click is delivered to the window and goes through normal hit testing. The item must
    // therefore be laid out and on screen at the time of the call.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

}  // namespace

// Qt Test runs each private slot as a test and takes the rows for a slot from the one of the same
// name ending in _data. The order goes from pure functions, through the model and the focus
// tracker with scripted collaborators, to the whole program with real windows.
class MenuBarPanelTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so events posted by one row are dealt
    // with before the next begins.
    void cleanup() { settlePostedEvents(); }

    // ---- Pure decisions

    void missingPermissions_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("both granted") << true << true << QStringList{};
        QTest::newRow("accessibility missing") << true << false << QStringList{u"accessibility"_qs};
        QTest::newRow("microphone missing") << false << true << QStringList{u"microphone"_qs};
        // The lists are compared with their order, so swapping the two names would fail this row.
        QTest::newRow("both missing, microphone first") << false << false << QStringList{u"microphone"_qs, u"accessibility"_qs};
    }
    void missingPermissions()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, accessibility);
        QFETCH(QStringList, missing);
        QStringList names;
        // The qualification is needed: inside the class the unqualified name finds this test slot,
        // which hides the function brought in by the using directive.
        for (const MissingPermission permission : MenuBarPanelPresentation::missingPermissions(microphone, accessibility))
            names.append(caseName(permission));
        QCOMPARE(names, missing);
    }

    void elapsedText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0:00"_qs;
        // The fraction is dropped before the split: 61.7 becomes 61 seconds, which is 1 minute and
        // 1 second. Rounding would give 1:02.
        QTest::newRow("fraction truncated") << 61.7 << u"1:01"_qs;
        QTest::newRow("just under a minute") << 59.9 << u"0:59"_qs;
        QTest::newRow("ten minutes") << 600.0 << u"10:00"_qs;
        // Minutes run on past 59: 3725 = 62 × 60 + 5. The seconds keep two digits.
        QTest::newRow("no hours") << 3725.0 << u"62:05"_qs;
        // A negative time is clamped to zero, so no minus sign can reach the text.
        QTest::newRow("negative") << -3.0 << u"0:00"_qs;
        QTest::newRow("listening 65.4") << 65.4 << u"1:05"_qs;
    }
    void elapsedText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // Qualified for the same reason as above: the slot has the function's name.
        QCOMPARE(MenuBarPanelPresentation::elapsedText(seconds), text);
    }

    void tileKinds_data()
    {
        QTest::addColumn<CapturePhase>("phase");
        QTest::addColumn<CaptureMode>("activeMode");
        QTest::addColumn<bool>("permissionMissing");
        // Left is the dictation tile and right the translation tile; both are given as case names,
        // so a failure prints readable text.
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        using P = CapturePhase;
        using M = CaptureMode;
        QTest::newRow("idle") << P::idle << M::dictation << false << u"start"_qs << u"start"_qs;
        QTest::newRow("success") << P::success << M::dictation << false << u"start"_qs << u"start"_qs;
        // The active mode plays no part at rest: after a failed translation both tiles offer a
        // start again.
        QTest::newRow("failed") << P::failed << M::translation << false << u"start"_qs << u"start"_qs;
        QTest::newRow("cancelled, permission missing") << P::cancelled << M::dictation << true << u"disabled"_qs << u"disabled"_qs;
        // While listening, the tile of the running mode finishes the capture and the other one
        // cancels it.
        QTest::newRow("listening to a dictation") << P::listening << M::dictation << false << u"finish"_qs << u"cancel"_qs;
        QTest::newRow("listening to a translation") << P::listening << M::translation << false << u"cancel"_qs << u"finish"_qs;
        // A question has no tile of its own, so the dictation tile takes the finish and
        // translation the cancel.
        QTest::newRow("listening to a question") << P::listening << M::ask << false << u"finish"_qs << u"cancel"_qs;
        // A permission lost in the middle of a capture must not take away the means to end it.
        // Missing permissions disable the tiles only in the phases that would offer a start.
        QTest::newRow("listening ignores permissions") << P::listening << M::dictation << true << u"finish"_qs << u"cancel"_qs;
        // From here to the insertion the capture can be neither started nor finished from the
        // panel, so both tiles are off whatever the mode.
        QTest::newRow("transcribing") << P::transcribing << M::dictation << false << u"disabled"_qs << u"disabled"_qs;
        QTest::newRow("enhancing") << P::enhancing << M::dictation << false << u"disabled"_qs << u"disabled"_qs;
        QTest::newRow("inserting") << P::inserting << M::translation << false << u"disabled"_qs << u"disabled"_qs;
    }
    void tileKinds()
    {
        QFETCH(CapturePhase, phase);
        QFETCH(CaptureMode, activeMode);
        QFETCH(bool, permissionMissing);
        QFETCH(QString, left);
        QFETCH(QString, right);
        // Both calls get the same state and differ only in the tile's own mode, so each row checks
        // the pair as the panel would show it.
        QCOMPARE(caseName(tileKind(CaptureMode::dictation, phase, activeMode, permissionMissing)), left);
        QCOMPARE(caseName(tileKind(CaptureMode::translation, phase, activeMode, permissionMissing)), right);
    }

    // ---- Texts

    void usageCost_data()
    {
        QTest::addColumn<Costs>("costs");
        QTest::addColumn<QString>("text");
        using C = AIUsageCurrency;
        // No cost at all is a dash, which keeps it apart from a known cost of zero two rows below.
        QTest::newRow("none") << QMap<C, double>{} << u"—"_qs;
        QTest::newRow("yuan") << QMap<C, double>{{C::cny, 0.12}} << u"¥0.12"_qs;
        // Zero lies below a cent too, but is kept out of the four-decimal rule; otherwise it would
        // read ¥0.0000.
        QTest::newRow("zero is two decimals") << QMap<C, double>{{C::cny, 0.0}} << u"¥0.00"_qs;
        QTest::newRow("below a cent, four decimals") << QMap<C, double>{{C::cny, 0.0045}} << u"¥0.0045"_qs;
        // The boundary belongs to the two-decimal side: 0.01 is not below a cent.
        QTest::newRow("exactly a cent") << QMap<C, double>{{C::usd, 0.01}} << u"$0.01"_qs;
        // Rounded to the nearest cent, so .678 becomes .68, and the thousands are left
        // unseparated.
        QTest::newRow("no grouping") << QMap<C, double>{{C::usd, 12345.678}} << u"$12345.68"_qs;
        // The map is written with dollars first, so the expected text does not follow the
        // initializer. QMap iterates by key and forgets the order of insertion.
        QTest::newRow("yuan before dollars") << QMap<C, double>{{C::usd, 1.5}, {C::cny, 2.0}} << u"¥2.00 + $1.50"_qs;
    }
    // German is the telling locale: by its own rules it writes a decimal comma, so 0.12 would come
    // out as 0,12 if the formatter used the locale's separator.
    void usageCost()
    {
        QFETCH(Costs, costs);
        QFETCH(QString, text);
        // The decimal separator is a point whatever the language.
        for (const QLocale& locale : {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::German)})
            QCOMPARE(UsageFormat{locale}.cost(costs), text);
    }

    void boldMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("styled");
        QTest::addColumn<QString>("plain");
        QTest::newRow("one bold run") << u"今天 **3** 次"_qs << u"今天 <b>3</b> 次"_qs << u"今天 3 次"_qs;
        QTest::newRow("leading bold") << u"**1,234** words"_qs << u"<b>1,234</b> words"_qs << u"1,234 words"_qs;
        // The styled text is read as markup, so special characters from the data must be escaped
        // before the bold tags are added; escaping afterwards would destroy the tags. The plain
        // text is not parsed and keeps the characters as they are.
        QTest::newRow("markup in the data is escaped") << u"AI **<img src=x>&**"_qs << u"AI <b>&lt;img src=x&gt;&amp;</b>"_qs
                                                       << u"AI <img src=x>&"_qs;
        // An opening marker without its partner makes no tag. Both results equal the input, so no
        // text is lost and no <b> is left open.
        QTest::newRow("unbalanced shows as it stands") << u"today **3 times"_qs << u"today **3 times"_qs << u"today **3 times"_qs;
    }
    void boldMarkup()
    {
        QFETCH(QString, text);
        QFETCH(QString, styled);
        QFETCH(QString, plain);
        // The two functions read the same source text, so each row also holds them to the same
        // idea of what counts as a bold run.
        QCOMPARE(boldMarkupStyledText(text), styled);
        QCOMPARE(boldMarkupPlainText(text), plain);
    }

    void relativeTime()
    {
        // The current moment is passed in rather than read from the system, which makes these
        // texts independent of when the test runs.
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
        const QLocale english(QLocale::English);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        // The largest unit that fits; a date in the future reads as now.
        QCOMPARE(relativeTimeText(now.addSecs(-3 * 60), now, english), QStringLiteral("3 min. ago"));
        // 7259 seconds are two hours and 59 seconds; the remainder is dropped rather than shown or
        // rounded up.
        QCOMPARE(relativeTimeText(now.addSecs(-2 * 3600 - 59), now, english), QStringLiteral("2 hr. ago"));
        // Compared with the function's own text for a zero difference, so the test does not depend
        // on how the locale words "now".
        QCOMPARE(relativeTimeText(now.addSecs(30), now, english), relativeTimeText(now, now, english));
        QCOMPARE(relativeTimeText(now.addSecs(-3 * 60), now, chinese), QStringLiteral("3分钟前"));
        // One day back has a word of its own in the locale and is not written as a count of days.
        QCOMPARE(relativeTimeText(now.addDays(-1), now, chinese), QStringLiteral("昨天"));
    }

    // ---- The model over a session of twins

    void capsuleAndTiles_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<CapturePhase>("phase");
        QTest::addColumn<CaptureMode>("mode");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("capsule");
        QTest::addColumn<QStringList>("rows");
        // Kind and title sit in one list so that a single comparison covers both tiles and a
        // failure shows which of the four differs.
        QTest::addColumn<QStringList>("tiles");  // left kind, left title, right kind, right title
        using P = CapturePhase;
        using M = CaptureMode;
        QTest::newRow("idle") << true << P::idle << M::dictation << 0.0 << u"ready"_qs << u"就绪"_qs << QStringList{}
                              << QStringList{u"start"_qs, u"听写"_qs, u"start"_qs, u"翻译"_qs};
        // The capsule joins the status with the elapsed time: 65.4 seconds is cut to 65 and shown
        // as 1:05. Only the listening rows expect a time.
        QTest::newRow("listening to a dictation")
            << true << P::listening << M::dictation << 65.4 << u"listening"_qs << u"正在听 1:05"_qs << QStringList{}
            << QStringList{u"finish"_qs, u"完成听写"_qs, u"cancel"_qs, u"取消"_qs};
        QTest::newRow("listening to a translation")
            << true << P::listening << M::translation << 3.0 << u"listening"_qs << u"正在听 0:03"_qs << QStringList{}
            << QStringList{u"cancel"_qs, u"取消"_qs, u"finish"_qs, u"完成翻译"_qs};
        // Disabled tiles keep their ordinary titles; only a running capture changes them to
        // finishing or cancelling.
        QTest::newRow("enhancing") << true << P::enhancing << M::dictation << 0.0 << u"processing"_qs << u"处理中"_qs
                                   << QStringList{} << QStringList{u"disabled"_qs, u"听写"_qs, u"disabled"_qs, u"翻译"_qs};
        // A failure asks for attention in the capsule but leaves both tiles ready for a new start.
        QTest::newRow("failed") << true << P::failed << M::dictation << 0.0 << u"needsAttention"_qs << u"需要处理"_qs
                                << QStringList{} << QStringList{u"start"_qs, u"听写"_qs, u"start"_qs, u"翻译"_qs};
        // The permission status takes precedence over the idle phase, and the rows come microphone
        // first, as the pure function orders them.
        QTest::newRow("permissions missing")
            << false << P::idle << M::dictation << 0.0 << u"needsPermission"_qs << u"需要权限"_qs
            << QStringList{u"麦克风未授权"_qs, u"辅助功能未授权"_qs} << QStringList{u"disabled"_qs, u"听写"_qs, u"disabled"_qs, u"翻译"_qs};
    }
    void capsuleAndTiles()
    {
        QFETCH(bool, granted);
        QFETCH(CapturePhase, phase);
        QFETCH(CaptureMode, mode);
        QFETCH(double, elapsed);
        QFETCH(QString, status);
        QFETCH(QString, capsule);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, tiles);
        SessionFixture fixture;
        fixture.make();
        AppSession& session = *fixture.session;
        // The expected texts are Chinese, so the language is fixed here instead of being taken
        // from the machine.
        session.modifyPreferences([](UserPreferences& preferences) { preferences.appLanguage = AppLanguage::simplifiedChinese; });
        MenuBarPanelModel model;
        model.setSession(&session);
        session.setMicrophonePermission(true);
        session.setAccessibilityPermission(true);
        // Created after both permissions have been granted, so the signals of that preparation are
        // not counted.
        QSignalSpy changes(&model, &MenuBarPanelModel::changed);
        session.setMicrophonePermission(granted);
        session.setAccessibilityPermission(granted);
        session.setActiveMode(mode);
        session.setCaptureElapsed(elapsed);
        session.setPhase(phase);
        // In the idle row the setters repeat values already in force, and the model must stay
        // silent. Every other row changes the permissions or the phase, so at least one signal is
        // due. Dropping the check for real changes would make the idle row fail.
        QCOMPARE(changes.isEmpty(), granted && phase == CapturePhase::idle && elapsed == 0);
        QCOMPARE(model.qmlStatus(), status);
        QCOMPARE(model.statusText(), capsule);
        QStringList rowTexts;
        // QML receives the rows as maps inside a variant list; only the displayed text is compared
        // here.
        for (const QVariant& row : model.qmlMissingPermissions())
            rowTexts.append(row.toMap().value(QStringLiteral("text")).toString());
        QCOMPARE(rowTexts, rows);
        const QVariantMap left = model.dictationTile();
        const QVariantMap right = model.translationTile();
        QCOMPARE((QStringList{left.value(u"kind"_qs).toString(), left.value(u"title"_qs).toString(),
                              right.value(u"kind"_qs).toString(), right.value(u"title"_qs).toString()}),
                 tiles);
        // A cancel tile names its key; only a ready panel pastes.
        if (right.value(u"kind"_qs) == QLatin1String("cancel"))
            QCOMPARE(right.value(u"hint"_qs).toString(), QStringLiteral("esc"));
        // Pasting is stricter than starting: the failed row offers two start tiles and still must
        // not paste.
        QCOMPARE(model.canPaste(), status == QLatin1String("ready"));
    }

    void latestResultAndShortcuts()
    {
        SessionFixture fixture;
        fixture.make();
        AppSession& session = *fixture.session;
        session.modifyPreferences([](UserPreferences& preferences) { preferences.appLanguage = AppLanguage::simplifiedChinese; });
        MenuBarPanelModel model;
        model.setSession(&session);
        // Checked before any entry is set, so the later true can only come from the history given
        // below.
        QVERIFY(!model.hasLatestResult());
        // Read from the fixture's clock, which makes the entry dated 120 seconds later lie in the
        // future for the session as well.
        const QDateTime now = fixture.clock->now();
        // The newest entry without text is passed over; a future date reads as now.
        session.setRecentHistoryEntries({historyEntry(QString(), now), historyEntry(QStringLiteral("第二条"), now.addSecs(120), QString())});
        QVERIFY(model.hasLatestResult());
        QCOMPARE(model.latestResultText(), QStringLiteral("第二条"));
        // The entry has no application name, so the origin begins directly with the separator.
        // QVERIFY2 prints the actual text on failure.
        QVERIFY2(model.latestResultOrigin().startsWith(QStringLiteral(" · ")), qPrintable(model.latestResultOrigin()));
        QCOMPARE(model.latestResultOrigin(), QStringLiteral(" · ") + relativeTimeText(now, now, session.appLocale()));

        // The first definition of an action names the hint; paste carries its own shortcut.
        session.modifyPreferences([](UserPreferences& preferences) {
            preferences.hotkeys.clear();
            HotkeyDefinition first;
            first.action = HotkeyAction::dictate;
            first.displayName = QStringLiteral("⌃D");
            // A copy keeps the action, so two definitions now compete for dictation and differ
            // only in the displayed name.
            HotkeyDefinition second = first;
            second.displayName = QStringLiteral("⌃E");
            HotkeyDefinition paste;
            paste.action = HotkeyAction::pasteLastResult;
            paste.displayName = QStringLiteral("⌃V");
            preferences.hotkeys = {first, second, paste};
        });
        QCOMPARE(model.dictationTile().value(u"hint"_qs).toString(), QStringLiteral("⌃D"));
        // No translation hotkey is in the list, so the hint is empty and does not fall back to
        // another action's name.
        QCOMPARE(model.translationTile().value(u"hint"_qs).toString(), QString());
        // The paste shortcut is part of the button's title, after the translated label, and not a
        // separate hint as on the tiles.
        QCOMPARE(model.pasteTitle(), QStringLiteral("粘贴 ⌃V"));
    }

    void aiCost_data()
    {
        QTest::addColumn<QString>("records");  // "priced", "unpriced" or "failing"
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("error");
        // The record of the day before has 90,000 tokens of the same model. Counted by mistake, it
        // would add ¥0.90 and the text would read ¥1.02.
        QTest::newRow("priced today") << u"priced"_qs << u"¥0.12"_qs << QString();
        // This record has token counts but its model has no price. The result is no text at all,
        // not ¥0.00, which would claim that the use was free.
        QTest::newRow("unpriced only") << u"unpriced"_qs << QString() << QString();
        // The exception's message ends up inside the session's translated error, while the cost
        // stays empty.
        QTest::newRow("unreadable") << u"failing"_qs << QString() << u"本地数据处理失败：disk unreadable"_qs;
    }
    void aiCost()
    {
        QFETCH(QString, records);
        QFETCH(QString, cost);
        QFETCH(QString, error);
        SessionTwins twins;
        auto clock = std::make_shared<VirtualClock>(fixtureNow);
        AppDependencies dependencies = twins.dependencies();
        const QDateTime now = clock->now();
        if (records == QLatin1String("failing")) {
            // Swapped in before the session is built, since the session receives its dependencies
            // at construction.
            dependencies.aiUsage = std::make_shared<FailingAIUsageRepository>();
        } else {
            // Yesterday's records do not count; today's without token counts add no cost.
            twins.aiUsage->stored = {usageRecord(now.addDays(-1), QStringLiteral("test-model"), AITokenUsage(90000, 0, 0)),
                                     usageRecord(now.addSecs(-60), QStringLiteral("test-model"), std::nullopt)};
            if (records == QLatin1String("priced"))
                twins.aiUsage->stored.append(usageRecord(now.addSecs(-30), QStringLiteral("test-model"), AITokenUsage(10000, 1000, 0)));
            else
                twins.aiUsage->stored.append(usageRecord(now.addSecs(-30), QStringLiteral("unknown-model"), AITokenUsage(10000, 1000, 0)));
        }
        // The session gets the same clock that dated the records, so its "today" is theirs and not
        // the machine's.
        AppSession session(dependencies, false, {}, clock);
        session.modifyPreferences([](UserPreferences& preferences) {
            // The prices are per million tokens. The priced record costs 10,000 × 10 / 1,000,000 =
            // 0.10 plus 1,000 × 20 / 1,000,000 = 0.02, together the expected ¥0.12.
            preferences.modelPrices = {AIModelPrice(QStringLiteral("test-model"), AIUsageCurrency::cny, 10.0, 0, 20.0)};
        });
        MenuBarPanelModel model;
        model.setSession(&session);
        // Runs an event loop until the task has finished, so the checks below see the final state.
        // In the failing row the refresh must handle the exception itself: one that escaped would
        // be thrown again here.
        QCoro::waitFor(model.refreshAICost());
        QCOMPARE(model.aiCostText(), cost);
        QCOMPARE(model.hasAICost(), !cost.isEmpty());
        // The line for the view is already styled markup with the cost in bold. Without a cost it
        // is entirely empty, so no lone "AI" label remains.
        QCOMPARE(model.usageCostText(), cost.isEmpty() ? QString() : QStringLiteral("AI <b>%1</b>").arg(cost));
        QCOMPARE(session.currentError().value_or(QString()), error);
    }

    // ---- Focus tracking over a scripted desktop

    void rememberRules()
    {
        auto workspace = std::make_shared<ScriptedPanelWorkspace>();
        // The tracker must recognise its own process, so the real process id stands for this
        // program on the scripted desktop.
        const qint32 own = qint32(QCoreApplication::applicationPid());
        workspace->add(own);
        workspace->add(100);
        workspace->add(200);
        workspace->add(300, false);  // a tray host, a dock
        workspace->front = 100;
        MenuBarPanelFocus focus(workspace, std::make_shared<VirtualClock>());
        // Started twice on purpose: the second call must not subscribe again, or each activation
        // would be handled twice.
        focus.startObservingActivations();
        focus.startObservingActivations();
        QCOMPARE(workspace->observeCalls, 1);
        // No activation has been announced yet, so this target is the application that was already
        // in front when observing began.
        QCOMPARE(focus.targetApplication(), std::optional<qint32>(100));

        // Applied one turn later, not inside the notification.
        workspace->bringToFront(200);
        QCOMPARE(focus.targetApplication(), std::optional<qint32>(100));
        // QTRY_COMPARE runs the event loop while it waits, which gives the deferred update its
        // turn.
        QTRY_COMPARE(focus.targetApplication(), std::optional<qint32>(200));
        // Ours, an accessory, nothing, an unknown process: the target stays.
        for (const std::optional<qint32> pid : {std::optional<qint32>(own), std::optional<qint32>(300),
                                                std::optional<qint32>(), std::optional<qint32>(999)}) {
            // The events are settled before each check; otherwise the comparison could pass simply
            // because the activation had not been handled yet.
            workspace->bringToFront(pid);
            settlePostedEvents();
            QCOMPARE(focus.targetApplication(), std::optional<qint32>(200));
        }
        // The panel's own show offers the frontmost application too.
        workspace->front = 100;
        // The front was changed by plain assignment just above, without an activation, so the
        // target moves only because of this call.
        focus.rememberFrontmostApplication();
        QCOMPARE(focus.targetApplication(), std::optional<qint32>(100));
    }

    // Answers that come late and out of order: one for an older activation never replaces a target
    // a newer one set, and still counts when the newer one named no regular application.
    void lateAnswers_data()
    {
        QTest::addColumn<qint32>("second");
        QTest::addColumn<bool>("newestFirst");
        QTest::addColumn<qint32>("target");
        QTest::newRow("in order, then a regular one") << 200 << false << 200;
        // The answer for 200 arrives first and sets the target. The one for 100 comes later but
        // belongs to an older activation, so it must be ignored.
        QTest::newRow("newest first, then a regular one") << 200 << true << 200;
        QTest::newRow("in order, then an accessory") << 300 << false << 100;
        // The answer for 300 arrives first and names an accessory, so it sets nothing. The older
        // answer for 100 then still finds the place open and becomes the target.
        QTest::newRow("newest first, then an accessory") << 300 << true << 100;
    }
    void lateAnswers()
    {
        QFETCH(qint32, second);
        QFETCH(bool, newestFirst);
        QFETCH(qint32, target);
        auto workspace = std::make_shared<ScriptedPanelWorkspace>();
        workspace->add(100);
        workspace->add(200);
        workspace->add(300, false);
        MenuBarPanelFocus focus(workspace, std::make_shared<VirtualClock>());
        focus.startObservingActivations();
        // Set only after observing has started, so the start itself is not held back and the list
        // begins empty.
        workspace->holdAnswers = true;
        workspace->bringToFront(100);
        // Waiting for each question before the next activation fixes the order: index 0 belongs to
        // 100 and index 1 to the second application.
        QTRY_COMPARE(workspace->heldAnswers(), 1);
        workspace->bringToFront(second);
        QTRY_COMPARE(workspace->heldAnswers(), 2);
        // Releasing an answer takes it out of the list. Whichever goes first, the other one is
        // then at index 0, which is why the next call needs no condition.
        workspace->release(newestFirst ? 1 : 0);
        workspace->release(0);
        QCOMPARE(focus.targetApplication(), std::optional<qint32>(target));
    }

    // The panel closes at once; the action waits for the desktop's answer, then runs once.
    void anActionWaitsForTheDesktop()
    {
        auto workspace = std::make_shared<ScriptedPanelWorkspace>();
        workspace->add(100);
        workspace->front = 100;
        MenuBarPanelFocus focus(workspace, std::make_shared<VirtualClock>());
        // Runs while answers are still immediate, so 100 is already the target when holding
        // begins.
        focus.startObservingActivations();
        QWindow panel;
        panel.show();
        focus.setPanelWindow(&panel);
        workspace->holdAnswers = true;
        int runs = 0;
        // The lambda captures a local by reference, which is sound here because every possible run
        // falls within this function.
        focus.performInTargetApplication([&] { ++runs; });
        QVERIFY(!panel.isVisible());
        settlePostedEvents();
        // Still zero after the events have settled, so the action is really waiting for the answer
        // and was not merely posted for the next turn.
        QCOMPARE(runs, 0);
        QCOMPARE(workspace->heldAnswers(), 1);
        workspace->release(0);
        // Checked without running the event loop: the action runs inside the release itself.
        QCOMPARE(runs, 1);
        settlePostedEvents();
        QCOMPARE(runs, 1);
        // The target was in front already, so nothing had to be activated.
        QVERIFY(workspace->activations.isEmpty());
    }

    void performInTarget_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("deferred");
        QTest::addColumn<int>("activations");
        QTest::newRow("ours in front: waits until the target is seen") << u"seen"_qs << true << 1;
        QTest::newRow("ours in front: the target never comes") << u"never"_qs << true << 1;
        // A target that no longer runs cannot be activated or waited for, so the action runs at
        // once.
        QTest::newRow("the target has quit") << u"quit"_qs << false << 0;
        // If a different application has come to the front, it is left there: the tracker neither
        // pulls the old target forward nor waits.
        QTest::newRow("another application in front") << u"other"_qs << false << 0;
        QTest::newRow("no target ever") << u"none"_qs << false << 0;
    }
    void performInTarget()
    {
        QFETCH(QString, situation);
        QFETCH(bool, deferred);
        QFETCH(int, activations);
        auto workspace = std::make_shared<ScriptedPanelWorkspace>();
        auto clock = std::make_shared<VirtualClock>();
        const qint32 own = qint32(QCoreApplication::applicationPid());
        workspace->add(own);
        workspace->add(100);
        workspace->add(200);
        // The front at this moment decides the target. With our own process in front nothing is
        // remembered, which gives the row without a target.
        workspace->front = situation == QLatin1String("none") ? own : 100;
        MenuBarPanelFocus focus(workspace, clock);
        focus.startObservingActivations();
        QWindow panel;
        panel.show();
        focus.setPanelWindow(&panel);
        // Changed after the target has been taken, this is the desktop as the action finds it: our
        // process in front, or another application in the "other" row. Plain assignment leaves the
        // remembered target alone.
        workspace->front = situation == QLatin1String("other") ? std::optional<qint32>(200) : std::optional<qint32>(own);
        if (situation == QLatin1String("quit"))
            workspace->applications[100].running = false;

        int runs = 0;
        // Records who was in front at the moment of the run, which a check made after the call
        // could not tell.
        std::optional<qint32> frontAtRun;
        focus.performInTargetApplication([&] {
            ++runs;
            frontAtRun = workspace->front;
        });
        // Holds for every row, deferred or not: the panel is hidden before the call returns.
        QVERIFY(!panel.isVisible());
        QCOMPARE(workspace->activations.size(), activations);
        // In these rows the run is over when the call returns, so no time has to pass.
        if (!deferred) {
            QCOMPARE(runs, 1);
            return;
        }
        QCOMPARE(workspace->activations.constFirst(), 100);
        QCOMPARE(runs, 0);
        clock->advance(std::chrono::milliseconds(100));
        // The target has been asked to come forward but our process is still in front, so polling
        // goes on.
        QCOMPARE(runs, 0);
        if (situation == QLatin1String("seen")) {
            workspace->front = 100;
            // One poll interval after the target shows up is enough; the action does not sit out
            // the full waiting time.
            clock->advance(MenuBarPanelFocus::frontmostPoll);
            QCOMPARE(runs, 1);
            QCOMPARE(frontAtRun, std::optional<qint32>(100));
        } else {
            // Together with the 100 ms above this makes 480 ms without a run; 40 ms more make 520.
            // The waiting time therefore has to end between the two, and the exact limit is left
            // open.
            clock->advance(std::chrono::milliseconds(380));
            QCOMPARE(runs, 0);
            clock->advance(std::chrono::milliseconds(40));
            QCOMPARE(runs, 1);
            // When the target never comes, the action still runs, with our own process in front,
            // so a request is not lost.
            QCOMPARE(frontAtRun, std::optional<qint32>(own));
        }
        // Two more seconds would reveal a timer left running: it would run the action again or ask
        // for a second activation.
        clock->advance(std::chrono::seconds(2));
        QCOMPARE(runs, 1);
        QCOMPARE(workspace->activations.size(), 1);
    }

    // ---- The view, offscreen, in a program over the fixture data

    void view()
    {
        // A default-constructed environment is empty, so the program sees only the two entries
        // below and none of the machine's variables.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        auto clock = std::make_shared<VirtualClock>(fixtureNow);
        // Declared before the application, so it is destroyed after it.
        AppUpdateController updates{AppUpdateController::Configuration{}};
        // The same virtual time dates the fixture data and drives the program, so relative times
        // and the copy button's delay can be controlled from here.
        SovriApp app(AppDependencies::fixture(environment, clock->now(), clock->timeZone()), environment, updates,
                     nullptr, clock);
        AppSession& session = app.session();
        app.finishLaunching();
        QTRY_VERIFY(session.isStarted());
        // Loading the history is a separate wait, since the copy and paste parts below need a
        // latest result.
        QTRY_VERIFY(!session.recentHistoryEntries().isEmpty());
        QQuickWindow* panel = app.panelWindow();
        QVERIFY(panel);
        QCOMPARE(panel->width(), 328);
        panel->show();
        panel->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(app.panelFocus().panelWindow(), panel);
        QQuickItem* root = panel->contentItem();
        QQuickItem* copy = findItem(root, QStringLiteral("copyButton"));
        QQuickItem* paste = findItem(root, QStringLiteral("pasteButton"));
        QQuickItem* dictation = findItem(root, QStringLiteral("tile-dictation"));
        // The items are found by object name and may be null, so this stops the test before they
        // are used.
        QVERIFY(copy && paste && dictation);
        auto* model = panel->findChild<MenuBarPanelModel*>();
        QVERIFY(model);
        QVERIFY(model->hasLatestResult());
        // The tiles' waveforms pulse only while a finish tile shows them: an animation in a hidden
        // item or window would wake the idle program at every frame. (Their starts are at most
        // 0.4 s apart.)
        QTest::qWait(600);
        QCOMPARE(runningPulses(root), 0);

        // Copy: exactly the final text, "已复制" for 1.5 s on the session's clock, the panel open.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The clipboard was given a known text first, so the comparison cannot pass on something
        // left over from before.
        click(panel, copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), model->latestResultText());
        QCOMPARE(copy->property("text").toString(), QStringLiteral("已复制"));
        clock->advance(std::chrono::milliseconds(1400));
        QCOMPARE(copy->property("text").toString(), QStringLiteral("已复制"));
        // 1400 + 100 ms reaches exactly 1.5 s, and the label must change at that point. No real
        // time passes, as the virtual clock is advanced by hand.
        clock->advance(std::chrono::milliseconds(100));
        QCOMPARE(copy->property("text").toString(), QStringLiteral("复制"));
        QVERIFY(panel->isVisible());

        // Paste only while the panel is ready.
        QVERIFY(paste->isEnabled());
        // The failed phase is included because its tiles offer a start, which does not make
        // pasting available.
        for (const CapturePhase phase : {CapturePhase::listening, CapturePhase::transcribing, CapturePhase::failed}) {
            session.setPhase(phase);
            QVERIFY(!paste->isEnabled());
        }
        session.setPhase(CapturePhase::idle);
        session.setMicrophonePermission(false);
        QVERIFY(!paste->isEnabled());
        QVERIFY(!dictation->isEnabled());
        // Granting the permission again revives the button in the open panel without reopening it.
        session.setMicrophonePermission(true);
        QVERIFY(paste->isEnabled());

        // The AI-mode picker opens a menu of the three modes, the current one checked.
        QQuickItem* modeButton = findItem(root, QStringLiteral("modePicker-button"));
        // A menu is a popup object and not a visual item, so it is looked up among the window's
        // objects instead of through the item tree.
        QObject* modeMenu = panel->findChild<QObject*>(QStringLiteral("modePicker-menu"));
        QVERIFY(modeButton && modeMenu);
        click(panel, modeButton);
        QTRY_VERIFY(modeMenu->property("visible").toBool());
        QCOMPARE(modeMenu->property("count").toInt(), 3);
        const auto modeItem = [&](int index) {
            QQuickItem* entry = nullptr;
            // itemAt is known only to the QML type, so it is called by name. An index without an
            // item leaves the result null.
            QMetaObject::invokeMethod(modeMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
            return entry;
        };
        // Collects every checked index instead of testing one, so two marked modes at once would
        // show up.
        const auto checkedModes = [&] {
            QList<int> checked;
            for (int index = 0; index < 3; ++index)
                if (modeItem(index)->property("checked").toBool())
                    checked << index;
            return checked;
        };
        const int modeIndex = model->modeIndex();
        QCOMPARE(checkedModes(), QList<int>{modeIndex});
        // This Escape belongs to the menu and must stop there; the same key hides the panel once
        // no menu is open.
        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!modeMenu->property("visible").toBool());
        QVERIFY(panel->isVisible());
        // A choice closes the menu and marks it alone, also when it was the checked one already.
        // (The menu rebuilt its items at each of the panel's refreshes, and one rebuilt under the
        // click no longer closed it.)
        for (const int chosen : {0, 0, modeIndex}) {
            click(panel, modeButton);
            // Waits for "opened" and not just "visible": it turns true after the opening
            // transition, when the entry is ready to take the click.
            QTRY_VERIFY(modeMenu->property("opened").toBool());
            // A QPointer turns null when its object is deleted, so the later comparison with the
            // item at the same index also shows that the entry was not rebuilt. The last choice
            // restores the original mode.
            QPointer<QQuickItem> entry = modeItem(chosen);
            click(panel, entry);
            QTRY_VERIFY2(!modeMenu->property("visible").toBool(), qPrintable(QString::number(chosen)));
            QTRY_COMPARE(model->modeIndex(), chosen);
            QCOMPARE(modeItem(chosen), entry.data());
            QCOMPARE(checkedModes(), QList<int>{chosen});
        }

        // "听写" starts one dictation (a second call would cancel the start) and closes the panel.
        QSignalSpy starting(&session, &AppSession::isStartingCaptureChanged);
        click(panel, dictation);
        QTRY_VERIFY(!panel->isVisible());
        QTRY_COMPARE(session.phase(), CapturePhase::listening);
        QCOMPARE(session.activeMode(), CaptureMode::dictation);
        // Listening has begun but the window is hidden. The wait outlasts the staggered starts, so
        // a pulse that ignored the window's visibility would be running by now.
        QTest::qWait(600);
        QCOMPARE(runningPulses(root), 0);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // Waits instead of checking once, because the pulses start at different moments after the
        // window appears.
        QTRY_VERIFY(runningPulses(root) > 0);
        panel->hide();
        QTRY_COMPARE(runningPulses(root), 0);
        session.cancelCapture(true);
        // The capture has to be over before the panel is shown again for the last check.
        QTRY_VERIFY(session.phase() != CapturePhase::listening);

        // Escape hides the panel.
        panel->show();
        panel->requestActivate();
        // Key events need the active window; being exposed is enough for the clicks above.
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(panel, Qt::Key_Escape);
        QTRY_VERIFY(!panel->isVisible());
    }

    void settingsFromThePanel_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("the settings button") << false;
        QTest::newRow("Ctrl+,") << true;
    }

    // Either way: the settings open on the general tab, whichever was shown last, and the panel
    // closes.
    void settingsFromThePanel()
    {
        QFETCH(bool, byKey);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(AppDependencies::fixture(environment), environment, updates);
        AppSession& session = app.session();
        app.finishLaunching();
        QTRY_VERIFY(session.isStarted());
        // Starting from another tab makes the final check meaningful: the general tab must come
        // from the action and not be what was there before.
        session.setQmlSettingsTab(QStringLiteral("about"));
        QQuickWindow* panel = app.panelWindow();
        QVERIFY(panel);
        panel->show();
        panel->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        if (byKey) {
            QTest::keyClick(panel, Qt::Key_Comma, Qt::ControlModifier);
        } else {
            QQuickItem* button = findItem(panel->contentItem(), QStringLiteral("settingsButton"));
            QVERIFY(button);
            click(panel, button);
        }
        // The pointer is tested first, since the settings window may not exist yet while the
        // condition is being polled.
        QTRY_VERIFY(app.settingsWindow() && app.settingsWindow()->isVisible());
        QCOMPARE(session.qmlSettingsTab(), QStringLiteral("general"));
        QTRY_VERIFY(!panel->isVisible());
    }

    // The fixture surface: its own card, and it never claims the panel's window.
    void fixtureSurface()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        auto clock = std::make_shared<VirtualClock>(fixtureNow);
        AppUpdateController updates{AppUpdateController::Configuration{}};
        SovriApp app(AppDependencies::fixture(environment, clock->now(), clock->timeZone()), environment, updates,
                     nullptr, clock);
        // Remembered before the second view exists, to show at the end that creating and showing
        // it changed nothing.
        QWindow* livePanel = app.panelFocus().panelWindow();
        QQmlComponent component(&app.engine());
        component.setData("import QtQuick\nimport Sovri\nWindow { width: 400; height: 700; "
                          "MenuBarPanelView { objectName: \"surface\"; drawsChrome: true } }",
                          QUrl());
        // Declared after the application, so the window is destroyed before the engine that
        // created it.
        std::unique_ptr<QObject> object(component.create());
        // A faulty component gives a null object, and the message then carries the QML errors.
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem* surface = findItem(window->contentItem(), QStringLiteral("surface"));
        QVERIFY(surface);
        // The window is 400 wide, so 328 is the view's own width, the same as that of the live
        // panel, and not one stretched to its container.
        QCOMPARE(surface->width(), 328.0);
        QCOMPARE(app.panelFocus().panelWindow(), livePanel);
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The tests hide and close windows repeatedly; with the default setting, closing the last one
    // could end the application in the middle of a test.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before any QML with controls is loaded; fixing it also keeps the
    // platform's default style out of the results.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    MenuBarPanelTest test;
    // The return value is the number of failed tests, so the process exits with zero only when all
    // of them pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_menubarpanel.moc"
