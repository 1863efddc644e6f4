// The dictionary and app tones pages driven offscreen over the session's twins, as the main window
// shows them: rows picked with Ctrl and deleted with the Delete key after the confirmation, the
// editor opened by a double-click, its character limits and its save, a running CSV import and its
// result, the file to import asked of the desktop's chooser (a twin), a picked application that
// becomes a stored card whose switch stores the change, and a try-out whose result a change of
// card drops.
#include "tests/app/PageHost.h"
#include "tests/support/ScriptedFileChooser.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/session/AppSession.h"
#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QClipboard>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each call makes a fresh random id, so entries built here stay distinct even with equal phrases.
// The replacement starts out equal to the phrase; tests that need a long one overwrite it before
// storing.
DictionaryEntry entry(const QString& phrase)
{
    return DictionaryEntry{.id = QUuid::createUuid(), .phrase = phrase, .replacement = phrase};
}

// Types `text` one character at a time, as a keyboard without an input method does.
void type(QWindow* window, const QString& text)
{
    // The character travels only as the event's text under Key_unknown, so Chinese characters that
    // no key code stands for reach the focused field too. Each Click is a press and a release.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// False means the file could not be opened or took fewer bytes than asked. The QFile closes as it
// goes out of scope, which flushes the content before the caller hands the path on.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row, so every
// case gets its own twins and application and nothing stored by one reaches the next. Tests set up
// the twins first, then build a PageHost over m_app, and finally check both what the page shows
// and what the twins hold.
class PageViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    // Passed to the application by reference, so it has to outlive m_app. Declaring it before
    // m_app keeps that order in implicit destruction too.
    std::unique_ptr<AppUpdateController> m_updates;
    std::unique_ptr<SovriApp> m_app;
    // Shared with the application's dependencies. The test keeps its own hold on it to queue
    // answers and to read the requests that were made.
    std::shared_ptr<ScriptedFileChooser> m_fileChooser;

    // Valid only between make() and cleanup(), since it dereferences m_app.
    AppSession& session() { return m_app->session(); }

    void make()
    {
        // The old application goes first, because the twins and the update controller it was built
        // over are replaced next.
        m_app.reset();
        m_twins = std::make_unique<SessionTwins>();
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        QProcessEnvironment environment;
        // The environment starts empty and carries only this language, so the Chinese texts
        // compared in the tests do not depend on the machine's own settings.
        environment.insert(u"SOVRI_FIXTURE_LANGUAGE"_s, u"zh-Hans"_s);
        AppDependencies dependencies = m_twins->dependencies();
        m_fileChooser = std::make_shared<ScriptedFileChooser>();
        // The chooser has to be swapped in before the application is constructed from these
        // dependencies.
        dependencies.fileChooser = m_fileChooser;
        m_app = std::make_unique<SovriApp>(dependencies, environment, *m_updates);
    }
    // Sets both the local mode and a loaded model status directly on the session, so a try-out can
    // run against the intelligence twin without a real model.
    void enableAI()
    {
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::local); });
        LocalModelStatus status;
        status.state = LocalModelState::loaded;
        session().setModelStatus(status);
    }

    // The dictionary page over `stored`, its editor opened by a double-click on the first row.
    std::unique_ptr<PageHost> editorOnFirstRow(const QList<DictionaryEntry>& stored)
    {
        // The list is replaced behind the session's back; the awaited reload brings the session in
        // line before the page is built. A null result means that the page, the row or the editor
        // did not appear. QVERIFY cannot be used here, as it returns without a value, so callers
        // verify the pointer.
        m_twins->dictionary->stored = stored;
        awaitTask(session().reloadDictionary());
        auto host = std::make_unique<PageHost>(*m_app, u"dictionary/DictionaryView.qml"_s);
        if (!host->show() || !QTest::qWaitFor([&] { return host->item(u"cell-0-0"_s) != nullptr; }))
            return nullptr;
        QTest::mouseDClick(host->window(), Qt::LeftButton, {}, host->centreOf(host->item(u"cell-0-0"_s)));
        if (!QTest::qWaitFor([&] { return host->item(u"editorSaveButton"_s) != nullptr; }))
            return nullptr;
        QTest::qWait(300);  // the sheet's entry transition
        return host;
    }

private slots:
    void init() { make(); }
    // The application is destroyed before the twins and the update controller it uses. Posted
    // events are settled last, so that what the destructors leave in the queue does not run into
    // the next test.
    void cleanup()
    {
        m_app.reset();
        m_twins.reset();
        m_updates.reset();
        settlePostedEvents();
    }

    void ctrlClickedRowsAreDeletedAfterTheConfirmation()
    {
        // Three entries, of which the first and last get selected: had Ctrl selected a range, the
        // middle one would be deleted as well.
        m_twins->dictionary->stored = {entry(u"甲"_s), entry(u"乙"_s), entry(u"丙"_s)};
        awaitTask(session().reloadDictionary());
        PageHost host(*m_app, u"dictionary/DictionaryView.qml"_s);
        QVERIFY(host.show());
        QTRY_VERIFY(host.item(u"cell-2-0"_s));
        host.click(host.item(u"cell-0-0"_s));
        // Cells are named by row and then column. This click lands in another column than the
        // first one, yet adds the whole of row 2 to the selection.
        host.click(host.item(u"cell-2-1"_s), Qt::ControlModifier);
        QTest::keyClick(host.window(), Qt::Key_Delete);
        QTRY_VERIFY(host.item(u"deleteDialogTitle"_s));
        QCOMPARE(host.item(u"deleteDialogTitle"_s)->property("text").toString(), u"删除 2 个词条？"_s);
        QTest::qWait(300);  // the dialog's entry transition
        host.click(host.item(u"deleteConfirmButton"_s));
        // The deletion finishes after the click returns, so the store is polled first and the
        // session's own list after it.
        QTRY_COMPARE(m_twins->dictionary->stored.size(), 1);
        QCOMPARE(m_twins->dictionary->stored.constFirst().phrase, u"乙"_s);
        QTRY_COMPARE(session().dictionaryEntries().size(), 1);
    }

    void aDoubleClickOpensTheEditorAndPastedTextIsCut()
    {
        const std::unique_ptr<PageHost> host = editorOnFirstRow({entry(u"甲"_s)});
        QVERIFY(host);
        QQuickItem* field = host->item(u"phraseField"_s);
        QCOMPARE(field->property("text").toString(), u"甲"_s);
        // A paste of 150 characters over the selected text.
        QTRY_VERIFY(field->hasActiveFocus());
        QGuiApplication::clipboard()->setText(u"字"_s.repeated(150));
        QTest::keyClick(host->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(host->window(), Qt::Key_V, Qt::ControlModifier);
        // Exactly 100 of the 150 characters stay. A field that refused the whole paste would fail
        // here as well, since it would still hold its single character.
        QCOMPARE(field->property("text").toString().size(), 100);
    }

    // The limit holds for the user's edits: what the sheet opens with is saved whole, also from the
    // snippet field that a learned entry's sheet keeps hidden.
    void aStoredReplacementPastTheLimitIsSavedWhole_data()
    {
        QTest::addColumn<bool>("learned");
        QTest::newRow("snippet") << false;
        QTest::newRow("learned, snippet field hidden") << true;
    }
    void aStoredReplacementPastTheLimitIsSavedWhole()
    {
        QFETCH(bool, learned);
        DictionaryEntry stored = entry(u"地址"_s);
        // 4500 characters lie past the 4000 at which the snippet field cuts edits, so any cut on
        // opening or saving would show in the stored size.
        stored.replacement = u"行"_s.repeated(4500);
        stored.source = learned ? DictionaryEntrySource::learned : DictionaryEntrySource::manual;
        const std::unique_ptr<PageHost> host = editorOnFirstRow({stored});
        QVERIFY(host);
        // For the learned row no snippet field exists in the sheet, so the save has to carry the
        // long replacement through without it.
        QCOMPARE(host->item(u"snippetField"_s) != nullptr, !learned);
        host->click(host->item(u"editorSaveButton"_s));
        QTRY_VERIFY(!host->item(u"editorSaveButton"_s));
        // Still one entry: the save updated the stored one instead of adding a second.
        QCOMPARE(m_twins->dictionary->stored.size(), 1);
        QCOMPARE(m_twins->dictionary->stored.constFirst().replacement.size(), 4500);
    }

    void anEditPastTheSnippetLimitIsCut()
    {
        DictionaryEntry stored = entry(u"地址"_s);
        // Starts exactly at the limit, so the two typed characters would make 4002 if they were
        // let in.
        stored.replacement = u"行"_s.repeated(4000);
        const std::unique_ptr<PageHost> host = editorOnFirstRow({stored});
        QVERIFY(host);
        QQuickItem* field = host->item(u"snippetField"_s);
        QVERIFY(field);
        // The sheet opens with the focus in the phrase field, so the snippet field has to take it
        // before keys are sent.
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(host->window(), Qt::Key_End, Qt::ControlModifier);
        type(host->window(), u"ab"_s);
        QCOMPARE(field->property("text").toString().size(), 4000);
    }

    // Escape is the cancel button's key, and that button is off while a save runs; after the save
    // fails the sheet still holds what the user typed.
    void escapeWaitsForTheSaveAndAFailedSaveKeepsTheInput()
    {
        auto gate = std::make_shared<Gate>();
        // The next save waits at the gate and then fails with this error. Holding it there gives
        // the test a stretch in which the save is surely running.
        m_twins->dictionary->saveScript.pushError(std::runtime_error("disk full"), gate);
        const std::unique_ptr<PageHost> owned = editorOnFirstRow({entry(u"甲"_s)});
        QVERIFY(owned);
        PageHost& host = *owned;
        QQuickItem* field = host.item(u"phraseField"_s);
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(host.window(), Qt::Key_A, Qt::ControlModifier);
        type(host.window(), u"乙丙"_s);
        QCOMPARE(field->property("text").toString(), u"乙丙"_s);
        QTest::keyClick(host.window(), Qt::Key_Return);
        // One arrival at the gate shows that Return has started the save. Escape sent earlier
        // would meet a sheet that is not saving yet and close it.
        QTRY_COMPARE(gate->arrivals(), 1);
        QTest::keyClick(host.window(), Qt::Key_Escape);
        // Nothing signals that a key was ignored, so the test waits long enough for a closing
        // sheet to be gone and then checks that the field is still there.
        QTest::qWait(300);
        QVERIFY(host.item(u"phraseField"_s));
        gate->open();
        QTRY_COMPARE(session().currentError().value_or(QString()), u"词典保存失败：disk full"_s);
        QTRY_VERIFY(host.item(u"editorCancelButton"_s)->isEnabled());
        QCOMPARE(host.item(u"phraseField"_s)->property("text").toString(), u"乙丙"_s);
        QVERIFY(host.item(u"editorSaveButton"_s)->isEnabled());
        // With the save over, the same key closes the sheet.
        QTest::keyClick(host.window(), Qt::Key_Escape);
        QTRY_VERIFY(!host.item(u"phraseField"_s));
    }

    // The import shows that it runs and over how many lines while the page stays usable, then
    // what it brought in.
    void aRunningImportIsShownAndThenItsResult()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"words.csv"_s);
        // A header, a row with both fields, an empty line and a row with a phrase alone, the
        // phrases written as UTF-8 bytes. The status texts speak of 3 lines, while two entries
        // come out of it.
        QVERIFY(writeFile(path, "phrase,replacement\n\xe7\x94\xb2,A\n\n\xe4\xb9\x99\n"));
        PageHost host(*m_app, u"dictionary/DictionaryView.qml"_s);
        QVERIFY(host.show());
        QTRY_VERIFY(host.item(u"newEntryButton"_s));
        QVERIFY(!host.item(u"importStatus"_s));
        // The reload after the merge waits.
        auto gate = std::make_shared<Gate>();
        m_twins->dictionary->entriesScript.push(std::nullopt, gate);
        QObject* csv = host.page()->property("csvExchange").value<QObject*>();
        // The import is started by method name on the page's object, which leaves the menu and the
        // chooser out of this test.
        QVERIFY(QMetaObject::invokeMethod(csv, "importFile", Q_ARG(QUrl, QUrl::fromLocalFile(path))));
        QTRY_VERIFY(host.item(u"importStatusText"_s));
        QCOMPARE(host.item(u"importStatusText"_s)->property("text").toString(), u"正在导入 3 行…"_s);
        QTRY_COMPARE(gate->arrivals(), 1);
        host.click(host.item(u"newEntryButton"_s));
        QTRY_VERIFY(host.item(u"phraseField"_s));
        gate->open();
        QTRY_COMPARE(host.item(u"importStatusText"_s)->property("text").toString(), u"已导入 3 行"_s);
        QCOMPARE(session().dictionaryEntries().size(), 2);
        // The status goes away by itself after a while; the limit is raised above the five seconds
        // that QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(!host.item(u"importStatus"_s), 6000);
    }

    // "Import CSV…" asks the desktop's chooser, in the home folder and then in the folder of the
    // last import; where no chooser answers, the page's own dialog opens there instead.
    void importAsksTheDesktopsChooser_data()
    {
        // The chooser's answers in order, one for each use of the menu item; then how many imports
        // finish, and whether the page's own dialog is open at the end.
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<int>("imported");
        QTest::addColumn<bool>("dialog");
        using Outcome = FileChoice::Outcome;
        QTest::newRow("chosen, then chosen again") << QList<int>{int(Outcome::chosen), int(Outcome::chosen)} << 2 << false;
        QTest::newRow("chosen, then cancelled") << QList<int>{int(Outcome::chosen), int(Outcome::cancelled)} << 1 << false;
        QTest::newRow("no chooser answers") << QList<int>{int(Outcome::unavailable)} << 0 << true;
        QTest::newRow("chosen, then no chooser answers")
            << QList<int>{int(Outcome::chosen), int(Outcome::unavailable)} << 1 << true;
    }
    void importAsksTheDesktopsChooser()
    {
        QFETCH(QList<int>, outcomes);
        QFETCH(int, imported);
        QFETCH(bool, dialog);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"words.csv"_s);
        QVERIFY(writeFile(path, "phrase,replacement\n\xe7\x94\xb2,A\n"));
        // The path goes along with every outcome, also with a cancelled or unavailable one, so a
        // page that looked at the path alone would import once too often and fail the count.
        for (const int outcome : outcomes)
            m_fileChooser->answers.append(FileChoice{FileChoice::Outcome(outcome), path});
        PageHost host(*m_app, u"dictionary/DictionaryView.qml"_s);
        QVERIFY(host.show());
        QTRY_VERIFY(host.item(u"dictionaryMoreButton"_s));
        QObject* csv = host.page()->property("csvExchange").value<QObject*>();
        // The spy is in place before the first click, so no finished import is missed. The string
        // form of the signal is needed because the object is known only as a QObject.
        QSignalSpy finished(csv, SIGNAL(importFinished(bool)));
        QObject* importDialog = host.page()->findChild<QObject*>(u"importDialog"_s);
        QVERIFY(importDialog);
        for (qsizetype index = 0; index < outcomes.size(); ++index) {
            host.click(host.item(u"dictionaryMoreButton"_s));
            QTRY_VERIFY(host.item(u"importCSVItem"_s));
            QTest::qWait(100);  // the menu's entry
            host.click(host.item(u"importCSVItem"_s));
            QTRY_COMPARE(m_fileChooser->requests.size(), index + 1);
            // A chosen file has to be imported completely before the next round, because the next
            // request should start in that import's folder.
            if (FileChoice::Outcome(outcomes.at(index)) == FileChoice::Outcome::chosen)
                QTRY_COMPARE(finished.size(), index + 1);
        }
        QCOMPARE(finished.size(), imported);
        // For "chosen, then cancelled" the first request starts in the home folder and the second
        // in the temporary one. With "no chooser answers" nothing was imported, so the page's
        // dialog is expected in the home folder.
        const QString secondFolder = imported > 0 ? dir.path() : QDir::homePath();
        QCOMPARE(m_fileChooser->requests.constFirst().folder, QDir::homePath());
        if (outcomes.size() > 1)
            QCOMPARE(m_fileChooser->requests.constLast().folder, secondFolder);
        for (const FileOpenRequest& request : std::as_const(m_fileChooser->requests)) {
            QCOMPARE(request.title, u"导入 CSV"_s);
            QCOMPARE(request.filters.size(), 1);
            QCOMPARE(request.filters.constFirst().name, u"CSV 或文本文件"_s);
        }
        if (imported > 0)
            QTRY_VERIFY(!session().dictionaryEntries().isEmpty());
        QTRY_COMPARE(importDialog->property("visible").toBool(), dialog);
        if (dialog)
            QCOMPARE(importDialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(secondFolder));
    }

    void aPickedApplicationIsSavedAsACardWhoseSwitchIsStored()
    {
        const ApplicationDescriptor notes{u"org.gnome.Notes"_s, u"Notes"_s};
        // The catalogue twin reports a single application. The wait below lets it reach the
        // session before the tile opens the picker, which builds a row for it.
        m_twins->applicationCatalog->applicationsScript.fallback = {notes};
        PageHost host(*m_app, u"tones/AppTonesView.qml"_s);
        QVERIFY(host.show());
        QTRY_COMPARE(session().availableApplications().size(), 1);
        host.click(host.item(u"addToneTile"_s));
        QTRY_VERIFY(host.item(u"pickerRow-org.gnome.Notes"_s));
        QTest::qWait(300);
        host.click(host.item(u"pickerRow-org.gnome.Notes"_s));
        QTRY_VERIFY(host.item(u"pendingToneCard"_s));
        // The identity names the selected card. Picking gives only a "pending-" card; saving the
        // tone turns it into an "app-" one.
        QCOMPARE(host.page()->property("identity").toString(), u"pending-org.gnome.Notes"_s);

        QQuickItem* draft = host.item(u"toneDraftField"_s);
        QVERIFY(draft);
        // The text is set as a property instead of typed; the save button becoming enabled shows
        // that the page took the draft over.
        draft->setProperty("text", u"简洁随意"_s);
        QTRY_VERIFY(host.item(u"toneSaveButton"_s)->isEnabled());
        host.click(host.item(u"toneSaveButton"_s));
        QTRY_VERIFY(host.item(u"toneCard-org.gnome.Notes"_s));
        QCOMPARE(host.page()->property("identity").toString(), u"app-org.gnome.Notes"_s);
        // Preferences are written asynchronously, so the twin's copy may be read only after the
        // pending saves are done.
        awaitTask(session().waitForPreferenceSaves());
        // The parentheses around the expected list keep the commas inside its braces from being
        // read as further macro arguments.
        QCOMPARE(m_twins->preferences->stored.appToneProfiles,
                 (QList<AppToneProfile>{{u"org.gnome.Notes"_s, u"Notes"_s, u"简洁随意"_s, true}}));
        // The cards are made again whenever the profiles change.
        const auto part = [&](const QString& name) {
            // The card is looked up at every call, since a pointer kept from before a change would
            // refer to a destroyed item. While no card exists the result is null, which the
            // polling check simply tries again.
            QQuickItem* card = host.item(u"toneCard-org.gnome.Notes"_s);
            return card ? PageHost::find(card, name) : nullptr;
        };
        QTRY_VERIFY(part(u"cardFooter"_s));
        QCOMPARE(part(u"cardFooter"_s)->property("text").toString(), u"已启用"_s);
        host.click(part(u"cardSwitch"_s));
        QTRY_COMPARE(part(u"cardFooter"_s)->property("text").toString(), u"已停用"_s);
        // A switched-off card shows its header dimmed to this opacity, next to the changed footer
        // text.
        QCOMPARE(part(u"cardHeader"_s)->opacity(), 0.55);
        awaitTask(session().waitForPreferenceSaves());
        QCOMPARE(m_twins->preferences->stored.appToneProfiles.constFirst().enabled, false);
    }

    void anotherCardDuringATryOutShowsNoResult()
    {
        enableAI();
        // Both cards get an instruction: the default one, on which the try-out starts, and the
        // application's, to which the test changes.
        session().modifyPreferences([](UserPreferences& p) {
            p.appToneProfiles = {{u"org.gnome.Notes"_s, u"Notes"_s, u"简洁"_s, true}};
            p.defaultToneInstruction = u"自然"_s;
        });
        auto gate = std::make_shared<Gate>();
        IntelligenceResult result;
        result.text = u"晚上一起吃饭吗？"_s;
        // The result is ready but held at the gate, so the change of card surely happens while the
        // try-out is still running.
        m_twins->intelligence->processScript.push(result, gate);
        PageHost host(*m_app, u"tones/AppTonesView.qml"_s);
        QVERIFY(host.show());
        QTRY_VERIFY(host.item(u"toneTryButton"_s));
        host.click(host.item(u"toneTryButton"_s));
        QTRY_COMPARE(gate->arrivals(), 1);
        host.click(host.item(u"toneCard-org.gnome.Notes"_s));
        QTRY_COMPARE(host.page()->property("identity").toString(), u"app-org.gnome.Notes"_s);
        gate->open();
        // A dropped result gives no signal to wait for, so the released one gets a moment in which
        // it could wrongly appear.
        QTest::qWait(100);
        QQuickItem* editor = host.item(u"appToneEditor"_s);
        QVERIFY(editor);
        QObject* tone = editor->property("tone").value<QObject*>();
        QVERIFY(!tone->property("hasPreviewResult").toBool());
        // The abandoned try-out must not leave the new card's editor looking busy either.
        QCOMPARE(tone->property("isPreviewing").toBool(), false);
        QVERIFY(!host.item(u"tonePreviewArea"_s));
        // The same card again: a fresh editor, no result.
        host.click(host.item(u"defaultToneCard"_s));
        QTRY_VERIFY(!host.item(u"tonePreviewArea"_s));
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Each test closes its page window; without this, closing the last one would ask the
    // application to quit in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded. Naming one
    // keeps the pages the same on every desktop.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // Declared after the application, so it is destroyed before it. The result of qExec becomes
    // the exit code, which is zero only when no test failed.
    PageViewsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pageviews.moc"
