// The history page driven offscreen over the fixture set at a pinned instant: the search's pause,
// the arrow keys from the entry shown, the deletion of the entry shown and of one a reload took
// away, paging in a tall window, a new selection stopping playback, the page made anew from the
// session's last search; and the
// presentation's texts, the list's moves by id and the paging rule on their own. A sound server
// of its own plays the recording.
#include "tests/app/HistoryPageHarness.h"

#include "app/history/HistoryDetailModel.h"
#include "app/history/HistoryListModel.h"
#include "app/history/HistoryPageModel.h"
#include "app/history/HistoryPaging.h"
#include "app/presentation/HistoryPresentation.h"
#include "linux/audio/AudioPCMBuffer.h"
#include "linux/recordings/AudioFileWriter.h"
#include "linux/recordings/RecordingPlayer.h"
#include "tests/support/desktop/HeadlessDesktop.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace sovri;

namespace {

// A finished dictation with a random id, so two calls with the same arguments give entries that
// are equal in content but not in identity. Raw and final text are the same; tests that need a
// difference set their own.
HistoryEntry generated(int n, QDateTime at)
{
    return HistoryEntry{.id = QUuid::createUuid(),
                        .createdAt = std::move(at),
                        .rawText = QStringLiteral("条目 %1").arg(n),
                        .finalText = QStringLiteral("条目 %1").arg(n),
                        .duration = 3,
                        .applicationName = QStringLiteral("Editor")};
}

// Newest first, one minute apart, starting three days before the pinned instant. Even for 400
// entries the last lies only 6 h 39 min before the first (399 × 60 s), so all fall on one day in
// UTC.
QList<HistoryEntry> older(int count)
{
    QList<HistoryEntry> list;
    for (int i = 0; i < count; ++i)
        list.append(generated(i, HistoryPageHarness::pinnedNow().addDays(-3).addSecs(-60 * i)));
    return list;
}

}  // namespace

// The tests work at three levels: the pure functions with plain values, a model of their own over
// the harness's session, and the whole page in an offscreen window. Models talk to the session
// through its entry list, which a test may replace directly with setHistoryEntries to act out a
// reload.
class HistoryViewTest : public QObject {
    Q_OBJECT

    HistoryPageHarness m_harness;

    AppSession& session() { return m_harness.app->session(); }
    QObject* page() { return m_harness.pageModel(); }
    QString displayed() { return page()->property("displayedID").toString(); }
    // The ids in list order, written as the page writes them. QUuid gives lower case and the
    // page's ids are upper case, so without the conversion no comparison would match.
    QStringList loadedIDs()
    {
        QStringList ids;
        for (const HistoryEntry& entry : session().historyEntries())
            ids.append(entry.id.toString(QUuid::WithoutBraces).toUpper());
        return ids;
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    }
    // Tears down the program and window after each test and data row, so no selection, search or
    // language carries over.
    void cleanup() { m_harness.reset(); }

    // ---- The presentation on its own

    void durations_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The seconds are rounded before they are split: 59.5 becomes 60 and so 1 min 0 s, never
        // \"60 s\". Nothing is shown as less than one second, and minutes are not turned into
        // hours, so 3725 = 62 × 60 + 5 reads 62 min 5 s.
        QTest::newRow("0") << 0.0 << "1 秒" << "1 s";
        QTest::newRow("59.4") << 59.4 << "59 秒" << "59 s";
        QTest::newRow("59.5") << 59.5 << "1 分 0 秒" << "1 min 0 s";
        QTest::newRow("3725") << 3725.0 << "62 分 5 秒" << "62 min 5 s";
    }
    void durations()
    {
        QFETCH(double, seconds);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(HistoryPresentation::durationText(seconds, QLocale(QStringLiteral("zh-Hans"))), chinese);
        QCOMPARE(HistoryPresentation::durationText(seconds, QLocale(QStringLiteral("en"))), english);
    }

    void texts()
    {
        QCOMPARE(HistoryPresentation::playbackTimeText(59.5), QStringLiteral("1:00"));
        // A position before the start is shown as zero, without a minus sign.
        QCOMPARE(HistoryPresentation::playbackTimeText(-3), QStringLiteral("0:00"));
        QCOMPARE(HistoryPresentation::playbackTimeText(3725), QStringLiteral("62:05"));
        const QLocale zh(QStringLiteral("zh-Hans"));
        HistoryEntry e = generated(1, HistoryPageHarness::pinnedNow());
        // A final text of white space counts as empty. The raw text is still filled in at this
        // point but is not used instead, unlike for the failed entry that follows.
        e.finalText = QStringLiteral(" \n");
        QCOMPARE(HistoryPresentation::displayText(e, zh), QStringLiteral("没有检测到语音"));
        e.status = HistoryStatus::failed;
        // A failed entry falls back to its raw text, with the spaces around it kept; only when
        // that is empty too does the failure notice appear.
        e.rawText = QStringLiteral(" 原文 ");
        QCOMPARE(HistoryPresentation::displayText(e, zh), QStringLiteral(" 原文 "));
        e.rawText.clear();
        QCOMPARE(HistoryPresentation::displayText(e, zh), QStringLiteral("转写失败"));
        e.status = HistoryStatus::cancelled;
        QCOMPARE(HistoryPresentation::displayText(e, zh), QStringLiteral("已取消的录音"));
        // A dictation without AI from an unnamed application: only the time of day.
        e.applicationName.clear();
        // The English time has a narrow no-break space (U+202F) before PM; an ordinary space in
        // the expected text would not match.
        QCOMPARE(HistoryPresentation::metaLine(e, QTimeZone::utc(), QLocale(QStringLiteral("en"))),
                 QStringLiteral("5:00\u202FPM"));
        e.mode = CaptureMode::translation;
        e.applicationName = QStringLiteral("Mail");
        QCOMPARE(HistoryPresentation::metaLine(e, QTimeZone::utc(), zh), QStringLiteral("Mail · 17:00 · 翻译"));
        const QDate today = HistoryPageHarness::pinnedNow().date();
        QCOMPARE(HistoryPresentation::dayTitle(today, today, zh), QStringLiteral("今天"));
        QCOMPARE(HistoryPresentation::dayTitle(today.addDays(-1), today, QLocale(QStringLiteral("en"))),
                 QStringLiteral("Yesterday"));
        QCOMPARE(HistoryPresentation::dayTitle(today.addDays(-3), today, QLocale(QStringLiteral("en"))),
                 QStringLiteral("Jan 12, 2026"));
        HistoryEntry menu = generated(2, HistoryPageHarness::pinnedNow());
        // With a blank raw text and an empty recording path the menu offers the export, but
        // neither copying the raw text nor reprocessing.
        menu.rawText = QStringLiteral("  ");
        menu.audioRelativePath = QString();
        const HistoryPresentation::MenuItems items = HistoryPresentation::menuItems(menu);
        QVERIFY(!items.copyRaw && !items.reprocess && items.exportRecording);
        menu.rawText = QStringLiteral("x");
        // Now there is raw text to copy, but an entry of this mode still offers no reprocessing.
        menu.mode = CaptureMode::ask;
        QVERIFY(HistoryPresentation::menuItems(menu).copyRaw && !HistoryPresentation::menuItems(menu).reprocess);
    }

    void arrowSteps_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected");
        // A current row of -1 means none: down then enters at the first row and up at the last. At
        // either end the step stays where it is instead of wrapping round, and an empty list gives
        // -1.
        QTest::newRow("down, nothing selected") << 5 << -1 << 1 << 0;
        QTest::newRow("up, nothing selected") << 5 << -1 << -1 << 4;
        QTest::newRow("up at the top") << 5 << 0 << -1 << 0;
        QTest::newRow("down at the end") << 5 << 4 << 1 << 4;
        QTest::newRow("no rows") << 0 << -1 << 1 << -1;
    }
    void arrowSteps()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, delta);
        QFETCH(int, expected);
        QCOMPARE(HistoryPaging::step(count, current, delta), expected);
    }

    void detailTexts()
    {
        // Needed for its session alone; the detail model below is made by the test and no window
        // is shown.
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        using M = CaptureMilestone;
        HistoryEntry failed = generated(1, HistoryPageHarness::pinnedNow().addSecs(-600));
        failed.rawText = QStringLiteral("ab");
        failed.finalText = QStringLiteral("ac");
        failed.status = HistoryStatus::failed;
        failed.duration = 65.4;
        failed.processingRoute = HistoryProcessingRoute::remote;
        failed.modelIdentifier = QString();
        failed.windowTitle = QStringLiteral("   ");
        failed.contextReceipt = HistoryContextReceipt{.remoteSharedCategories = {HistoryContextCategory::tone,
                                                                                 HistoryContextCategory::application}};
        // The phases add up to 2.4 s. The milestones are seconds counted from the key press:
        // listening at 0.42 is the startup time, handling at 0.05 the preparation, and 0.42 - 0.10
        // = 0.32 the start of speech.
        failed.phaseTimings = HistoryPhaseTimings{
            .transcription = 0.8, .processing = 1.2, .delivery = 0.4,
            .milestones = {{M::hotkeyPressed, 0}, {M::hotkeyHandled, 0.05}, {M::speechStartRequested, 0.1},
                           {M::listening, 0.42}, {M::firstPartial, 0.9}}};
        HistoryEntry translation = generated(2, HistoryPageHarness::pinnedNow().addSecs(-700));
        translation.mode = CaptureMode::translation;
        // No processing phase and only two milestones, to show what the texts leave out when a
        // measurement is absent.
        translation.phaseTimings = HistoryPhaseTimings{.transcription = 0.5, .delivery = 0.1,
                                                       .milestones = {{M::hotkeyPressed, 0}, {M::listening, 0.3}}};
        session().setHistoryEntries({failed, translation});

        HistoryDetailModel model;
        model.setSessionObject(&session());
        model.setLocaleName(QStringLiteral("zh-Hans"));
        model.setEntryID(failed.id.toString(QUuid::WithoutBraces));
        QCOMPARE(model.routeTitle(), QStringLiteral("API 模型"));
        QCOMPARE(model.summaryLine(), QStringLiteral("今天 16:50 · 听写 · 1 分 5 秒 · 未写入"));
        QCOMPARE(model.timingTotalText(), QStringLiteral("共 2.4 秒"));
        QCOMPARE(model.timingBreakdownText(), QStringLiteral("转写 0.8 · AI 1.2 · 写入 0.4"));
        const QVariantList shares = model.timingShares();
        // The shares come in the order transcription, processing, delivery, and follow 0.8 : 1.2 :
        // 0.4, that is 1/3, 1/2 and 1/6. Multiplied by 3, 2 and 6 they must agree, whatever total
        // they are scaled to.
        QVERIFY(qAbs(shares.at(0).toDouble() * 3 - shares.at(2).toDouble() * 6) < 1e-9);
        QVERIFY(qAbs(shares.at(1).toDouble() * 2 - shares.at(2).toDouble() * 6) < 1e-9);
        QCOMPARE(model.startupText(), QStringLiteral("0.42 秒"));
        QCOMPARE(model.startupBreakdownText(), QStringLiteral("准备 0.05 · 语音启动 0.32 · 首字 0.90"));
        QCOMPARE(model.windowTitle().toString(), QStringLiteral("   "));
        // The receipt lists the tone first and the text names the application first, so the text
        // follows an order of its own.
        QCOMPARE(model.sentContextText().toString(), QStringLiteral("应用名、应用语气"));
        // From \"ab\" to \"ac\": the a is kept, b is deleted and c is added, with the marks
        // spelled out for a reader that cannot see colours.
        QCOMPARE(model.diffAccessibleText(), QStringLiteral("a 已删除 b 新增 c"));
        // Without a player duration the entry's own 65.4 s is shown. With one, the first time is
        // progress times duration: 0.4 × 65 = 26 s.
        QCOMPARE(model.clockText(0, 0), QStringLiteral("1:05"));
        QCOMPARE(model.clockText(0.4, 65), QStringLiteral("0:26 / 1:05"));
        model.setLocaleName(QStringLiteral("en"));
        QCOMPARE(model.sentContextText().toString(), QStringLiteral("Application name, App Tones"));
        QCOMPARE(model.timingTotalText(), QStringLiteral("Total 2.4 s"));

        // The comparison chosen carries over; a translation offers none and shows the result.
        model.setMode(QStringLiteral("diff"));
        model.setEntryID(translation.id.toString(QUuid::WithoutBraces));
        QCOMPARE(model.availableModes(), (QStringList{QStringLiteral("result"), QStringLiteral("raw")}));
        // The chosen mode stays \"diff\" while the effective one falls back to what this entry
        // offers. That is why returning to the first entry below brings the comparison back
        // without choosing it again.
        QCOMPARE(model.effectiveMode(), QStringLiteral("result"));
        QCOMPARE(model.timingBreakdownText(), QStringLiteral("Transcription 0.5 · Insertion 0.1"));
        QCOMPARE(model.startupBreakdownText(), QString());
        // Null for a title that was never recorded, as against the blank title above, which was
        // passed on as it stood.
        QVERIFY(model.windowTitle().isNull());
        QVERIFY(model.sentContextText().isNull());
        model.setEntryID(failed.id.toString(QUuid::WithoutBraces));
        QCOMPARE(model.effectiveMode(), QStringLiteral("diff"));
    }

    // A reload after a deletion reaches views as rows removed, never as a reset.
    void theListModelMovesRowsByID()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        HistoryListModel model;
        // Checks the model's signals and indexes at every change and fails the test if, say, a row
        // count does not fit the rows announced.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSession(&session());
        QList<HistoryEntry> list = older(6);
        session().setHistoryEntries(list);
        QCOMPARE(model.count(), 6);
        // The spies are made after the first fill, so they count only what the later changes
        // cause.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // One row leaves the middle and one new row joins the end, so exactly one removal and one
        // insertion are expected and the four or so rows between keep their place.
        list.removeAt(2);
        list.append(generated(99, HistoryPageHarness::pinnedNow().addDays(-5)));
        session().setHistoryEntries(list);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(inserted.size(), 1);
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(model.entryAt(i).id, list.at(i).id);
        // A new order is a reset.
        std::reverse(list.begin(), list.end());
        session().setHistoryEntries(list);
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.entryAt(0).id, list.at(0).id);
    }

    // A new list that shares no row with the old one replaces it in one step, never through empty.
    void aListSharingNoRowIsReplacedAtOnce()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        HistoryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSession(&session());
        session().setHistoryEntries(older(4));
        // Notes the row count at the moment of each signal. A model that removed the old rows
        // before inserting the new ones would leave a \"0\" here.
        QStringList counts;
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&] { counts.append(QString::number(model.count())); });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { counts.append(QString::number(model.count())); });
        // Texts and times repeat those of the first three entries above, but the ids are new, and
        // rows are matched by id: nothing is shared.
        const QList<HistoryEntry> other = older(3);
        session().setHistoryEntries(other);
        QCOMPARE(counts, QStringList{QStringLiteral("3")});
        for (int i = 0; i < other.size(); ++i)
            QCOMPARE(model.entryAt(i).id, other.at(i).id);
    }

    // ---- The page

    // A reload that brings other entries (a search, a capture's reload) keeps the list and the
    // detail, with the detail's chosen mode.
    void aNewListKeepsTheViewsOverIt()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        QVERIFY(m_harness.show());
        QPointer<QQuickItem> detail;
        // The assignment is part of the condition: the lookup is repeated until the page has built
        // its detail.
        QTRY_VERIFY((detail = m_harness.item(QStringLiteral("historyDetail"))));
        auto* model = qvariant_cast<HistoryDetailModel*>(detail->property("detail"));
        QVERIFY(model);
        // A mode other than the one a fresh detail starts with, so that a detail made anew would
        // give itself away at the end.
        model->setMode(QStringLiteral("raw"));
        auto* pageModel = qobject_cast<HistoryPageModel*>(page());
        QVERIFY(pageModel);
        QStringList contents;
        // Records the states passed through during the change, not just the last one; a brief
        // \"loading\" or \"empty\" would tear down the views.
        const QMetaObject::Connection noting = connect(pageModel, &HistoryPageModel::contentChanged, this,
                                                       [&] { contents.append(pageModel->content()); });
        const QList<HistoryEntry> other = older(3);
        session().setHistoryEntries(other);
        disconnect(noting);
        QTRY_COMPARE(displayed(), other.constFirst().id.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(!contents.contains(QStringLiteral("loading")) && !contents.contains(QStringLiteral("empty")));
        QVERIFY(detail);
        QCOMPARE(m_harness.item(QStringLiteral("historyDetail")), detail.data());
        QCOMPARE(model->mode(), QStringLiteral("raw"));
    }
    void threeCharactersWithinThePauseSendOneLoad()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        QVERIFY(m_harness.show());
        // The revision goes up with a load of the list, so the difference at the end tells how
        // many loads the typing caused.
        const quint64 revision = session().historyListRevision();
        for (const char* typed : {"工", "工程", "工程团"}) {
            page()->setProperty("searchText", QString::fromUtf8(typed));
            // Shorter than the search's pause, so each new text arrives before the one before it
            // is sent.
            QTest::qWait(50);
        }
        QTRY_COMPARE(session().historySearch(), QStringLiteral("工程团"));
        QTRY_VERIFY(!session().isLoadingHistoryPage());
        // Long enough for a surplus load to show itself; without the wait the count could be read
        // too early and pass.
        QTest::qWait(300);
        QCOMPARE(session().historyListRevision(), revision + 1);
        // The one sample that mentions the engineering team.
        QCOMPARE(session().historyEntries().size(), 1);
    }

    // The list highlights the displayed entry, so the keys step from it: without a selection the
    // first entry is shown, and the up arrow keeps it.
    void arrowsStartFromTheDisplayedEntry()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        QVERIFY(m_harness.show());
        QQuickItem* list = m_harness.item(QStringLiteral("historyList"));
        QVERIFY(list);
        // Key events go to the item with focus, so the list must have it before the arrows are
        // sent.
        list->forceActiveFocus();
        QVERIFY(page()->property("selectedID").toString().isEmpty());
        QCOMPARE(displayed(), loadedIDs().constFirst());
        QTest::keyClick(m_harness.window.get(), Qt::Key_Up);
        QCOMPARE(page()->property("selectedID").toString(), loadedIDs().constFirst());
        // Clears the selection, so the next key again starts from the entry that is merely
        // displayed. Counting from \"nothing selected\" would lead to row 0; the expected row 1
        // proves the start at row 0.
        QMetaObject::invokeMethod(page(), "select", Q_ARG(QString, QString()));
        QTest::keyClick(m_harness.window.get(), Qt::Key_Down);
        QCOMPARE(page()->property("selectedID").toString(), loadedIDs().at(1));
        QCOMPARE(displayed(), loadedIDs().at(1));
    }

    // Over the page's model alone: the step starts from the displayed row, also when the tab hides
    // the selected entry.
    void arrowsStepFromTheDisplayedRow_data()
    {
        QTest::addColumn<int>("selected");  // index into the entries below, -1 for none
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected");
        // Entries 1, 3 and 4 failed.
        QTest::newRow("nothing selected, down") << -1 << "all" << 1 << 1;
        // Already at the top, the step stays on entry 0 but now selects it, and moveSelection
        // still reports success.
        QTest::newRow("nothing selected, up") << -1 << "all" << -1 << 0;
        QTest::newRow("selected, down") << 2 << "all" << 1 << 3;
        // The tab shows entries 1, 3 and 4. Entry 0 is selected but hidden, so 1 is displayed in
        // its place: down leads to 3, and up stays on 1, the first row.
        QTest::newRow("hidden by the tab, down") << 0 << "failed" << 1 << 3;
        QTest::newRow("hidden by the tab, up") << 0 << "failed" << -1 << 1;
    }
    void arrowsStepFromTheDisplayedRow()
    {
        QFETCH(int, selected);
        QFETCH(QString, tab);
        QFETCH(int, delta);
        QFETCH(int, expected);
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        QList<HistoryEntry> list = older(5);
        for (const int failed : {1, 3, 4})
            list[failed].status = HistoryStatus::failed;
        session().setHistoryEntries(list);
        HistoryPageModel model;
        model.setSessionObject(&session());
        const auto id = [&](int i) { return list.at(i).id.toString(QUuid::WithoutBraces).toUpper(); };
        if (selected >= 0)
            model.select(id(selected));
        // Set after the selection, so that the tab can hide an entry that was selected while it
        // was still visible.
        model.setTabName(tab);
        QVERIFY(model.moveSelection(delta));
        QCOMPARE(model.selectedID(), id(expected));
        QCOMPARE(model.displayedID(), id(expected));
    }

    // The confirmation acts on the entry it was opened for, even when a reload took it out of the
    // loaded list meanwhile.
    void aConfirmedDeletionOutlivesAReload()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        // Runs the reload to its end first, so the ids taken below are those of stored entries
        // that can really be deleted.
        QVERIFY(settle(session().reloadHistory()).value);
        HistoryPageModel model;
        model.setSessionObject(&session());
        const QStringList before = loadedIDs();
        QVERIFY(before.size() > 2);
        model.requestDelete(before.at(1));
        QCOMPARE(model.pendingDeletionID(), before.at(1));
        QList<HistoryEntry> reloaded = session().historyEntries();
        reloaded.removeAt(1);
        // Takes the entry out of the session's list only; the store still has it, as the reload
        // after the confirmation would show if the deletion were dropped.
        session().setHistoryEntries(reloaded);
        // Read after the list was replaced and before the confirmation, so that the wait below is
        // for the deletion and not for the replacement.
        const quint64 revision = session().historyListRevision();
        model.confirmDeletion();
        QVERIFY(model.pendingDeletionID().isEmpty());
        QTRY_VERIFY(session().historyListRevision() > revision);
        // Reads the store again: the entry was missing from the list already, so only a fresh load
        // can prove that it was deleted.
        QVERIFY(settle(session().reloadHistory()).value);
        QCOMPARE(loadedIDs().size(), before.size() - 1);
        QVERIFY(!loadedIDs().contains(before.at(1)));
    }

    void deletingTheMiddleEntryShowsTheNext()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        QVERIFY(m_harness.show());
        const QStringList before = loadedIDs();
        QList<QQuickItem*> rows = m_harness.items(QStringLiteral("historyRow"));
        QVERIFY(rows.size() > 4);
        // The order in which items are found need not be the order on screen, so the rows are
        // sorted by position before the third one is picked.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        m_harness.click(rows.at(2));
        QTRY_COMPARE(displayed(), before.at(2));
        QMetaObject::invokeMethod(page(), "requestDelete", Q_ARG(QString, before.at(2)));
        QQuickItem* confirm = nullptr;
        QTRY_VERIFY((confirm = m_harness.item(QStringLiteral("historyDeleteConfirm"))));
        QTest::qWait(300);  // the dialog's entrance
        m_harness.click(confirm);
        // Checked straight after the click, without waiting: the next entry is shown before the
        // deletion has finished, and the same check after it makes sure the view does not jump
        // again.
        QCOMPARE(displayed(), before.at(3));
        QTRY_COMPARE(loadedIDs().size(), before.size() - 1);
        QVERIFY(!loadedIDs().contains(before.at(2)));
        QCOMPARE(displayed(), before.at(3));
        QVERIFY(page()->property("pendingDeletionID").toString().isEmpty());
    }

    void aTallWindowPagesUntilTheFooterLeavesTheView()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"), older(400));
        QVERIFY(m_harness.show(QSize(1080, 3000)));
        // Rows of about 60 px: a 3000 px window and its one screen below hold about 100.
        QTRY_VERIFY_WITH_TIMEOUT(session().historyEntries().size() >= 100, 10000);
        QTest::qWait(500);
        // The list should have come to rest by now. That more entries remain shows that paging
        // stopped because the footer left the view, not because the history ran out.
        const qsizetype settled = session().historyEntries().size();
        QVERIFY2(settled < 410, qPrintable(QString::number(settled)));
        QVERIFY(session().historyHasMore());
        auto* list = qobject_cast<QQuickItem*>(m_harness.item(QStringLiteral("historyList")));
        QVERIFY(!list->property("footerNear").toBool());
        QTest::qWait(300);
        // With the footer out of reach, a further wait must not bring another page.
        QCOMPARE(session().historyEntries().size(), settled);
    }

    void leavingAndComingBackStartsFromTheSessionsSearch()
    {
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"));
        QVERIFY(m_harness.show());
        // Selects something other than the first entry, so that a selection surviving the rebuild
        // would be noticed.
        QMetaObject::invokeMethod(page(), "select", Q_ARG(QString, loadedIDs().at(1)));
        page()->setProperty("searchText", QStringLiteral("CI"));
        QTRY_COMPARE(session().historySearch(), QStringLiteral("CI"));
        // The new page takes its search text from the session, which outlives it, whereas the
        // selection belonged to the old page and is gone.
        m_harness.rebuildPage();
        QTRY_VERIFY(page());
        QQuickItem* field = nullptr;
        QTRY_VERIFY((field = m_harness.item(QStringLiteral("historySearchField"))));
        QCOMPARE(field->property("text").toString(), QStringLiteral("CI"));
        QVERIFY(page()->property("selectedID").toString().isEmpty());
        QTRY_COMPARE(displayed(), loadedIDs().value(0));
    }

    void aNewSelectionStopsPlayback()
    {
        QTemporaryDir folder;
        ApplicationPaths paths(folder.filePath(QStringLiteral("data")));
        paths.prepareDirectories();
        const QString name = QStringLiteral("0f8e2c1a-3b4d-4e5f-8a9b-000000000001.caf");
        {
            // The writer lives in a block of its own, so that it is destroyed, and the file is
            // closed, before the page can open the recording.
            AudioFileWriter writer(QDir(paths.audioDirectory()).filePath(name), AudioFormat::float32(48000, 1));
            // Three seconds at 48000 frames each, 144000 in all: long enough that playback is
            // still running when the selection changes.
            const qsizetype frames = 3 * 48000;
            AudioPCMBuffer audio(AudioFormat::float32(48000, 1), frames);
            audio.setFrameLength(frames);
            // A quiet 440 Hz tone, one tenth of full scale.
            for (qsizetype i = 0; i < frames; ++i)
                audio.floatData()[i] = float(0.1 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
            writer.write(audio);
        }
        // A minute before the pinned instant, which puts it at the head of the list, so that it is
        // displayed without being selected.
        HistoryEntry recorded = generated(1, HistoryPageHarness::pinnedNow().addSecs(-60));
        recorded.audioRelativePath = name;
        m_harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"), {recorded}, true, {}, paths);
        QVERIFY(m_harness.show());
        QTRY_COMPARE(displayed(), recorded.id.toString(QUuid::WithoutBraces).toUpper());
        QObject* detail = nullptr;
        QTRY_VERIFY((detail = m_harness.item(QStringLiteral("historyDetail"))));
        auto* model = qvariant_cast<HistoryDetailModel*>(detail->property("detail"));
        QVERIFY(model);
        RecordingPlayer* player = model->recordingPlayer();
        QQuickItem* play = nullptr;
        QTRY_VERIFY((play = m_harness.item(QStringLiteral("historyPlayButton"))));
        m_harness.click(play);
        // Playback depends on a working sound output. Where none starts within 3 s, the test is
        // skipped rather than counted as a failure of the page.
        if (!QTest::qWaitFor([&] { return !player->playingURL().isEmpty(); }, 3000))
            QSKIP("no audio output for playback");
        QCOMPARE(player->playingURL(), model->recordingURL());
        // Playback must really have moved on; otherwise the zero progress expected at the end
        // would prove nothing.
        QTRY_VERIFY(player->progress() > 0);
        QMetaObject::invokeMethod(page(), "select", Q_ARG(QString, loadedIDs().at(1)));
        QTRY_COMPARE(model->entryID(), loadedIDs().at(1));
        // Read as soon as the detail has turned to the other entry, with no further wait: by then
        // the player has to be stopped and its progress and duration back at zero.
        QVERIFY(player->playingURL().isEmpty());
        QCOMPARE(player->progress(), 0.0);
        QCOMPARE(player->duration(), 0.0);
    }
};

// A sound server of its own, for the recording row's playback.
SOVRI_DESKTOP_TEST_MAIN(HistoryViewTest, HeadlessDesktop::Options{.pulseAudio = true})
#include "tst_historyview.moc"
