// The dictionary page's table model over a session: kinds and scopes, search, counts, the
// stable sort by header clicks, the selection by entry id across scopes, clicks with modifiers,
// the menu's targets and the pruning after a reload; and the editor model's limits and entries.
#include "app/dictionary/DictionaryEditorModel.h"
#include "app/dictionary/DictionaryTableModel.h"
#include "app/session/AppSession.h"

#include "tests/support/session/SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace sovri;
using namespace Qt::Literals::StringLiterals;

namespace {

// The use count is a parameter here because sorting by it is tested; the random id lets the
// selection tell entries apart even when their texts are equal.
DictionaryEntry entry(const QString& phrase, const QString& replacement,
                      DictionaryEntrySource source = DictionaryEntrySource::manual,
                      std::optional<QString> application = std::nullopt, qint64 uses = 0)
{
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = phrase,
                           .replacement = replacement,
                           .source = source,
                           .applicationBundleIdentifier = std::move(application),
                           .useCount = uses};
}

// Reads the model's rows in their current order, after scope, search and sorting, so one
// comparison covers both which entries are shown and where.
QStringList phrases(const DictionaryTableModel& model)
{
    QStringList result;
    for (const DictionaryEntry& e : model.rows())
        result.append(e.phrase);
    return result;
}

}  // namespace

// Four constant entries, put into a fresh session before each test, serve as the common data.
// Their ids stay the same for the life of the object, so tests can look an entry up by id after
// the session's list was replaced.
class DictionaryTableModelTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;
    AppSession& session() { return *m_fixture.session; }

    // The use counts 5, 2, 9 and 0 of the four entries all differ, so sorting by that column
    // leaves no ties.
    const DictionaryEntry m_term = entry(u"GPT"_s, u"GPT"_s, DictionaryEntrySource::manual, std::nullopt, 5);
    // The one entry with a replacement unlike its phrase that was not learned, and the only one
    // bound to an application.
    const DictionaryEntry m_snippet = entry(u"addr"_s, u"line one\nline two"_s, DictionaryEntrySource::manual,
                                            u"a.b.Notes"_s, 2);
    const DictionaryEntry m_learned = entry(u"open ai gpt"_s, u"OpenAI GPT"_s, DictionaryEntrySource::learned,
                                            std::nullopt, 9);
    // Phrase and replacement are equal as in a term, yet it must be listed as learned: the source
    // is looked at before the texts.
    const DictionaryEntry m_learnedSame = entry(u"Sovri"_s, u"Sovri"_s, DictionaryEntrySource::learned);

private slots:
    void init()
    {
        m_fixture.make();
        // This order is the one the unsorted model shows: row 0 GPT, row 1 addr, row 2 open ai
        // gpt, row 3 Sovri.
        session().setDictionaryEntries({m_term, m_snippet, m_learned, m_learnedSame});
    }
    void cleanup() { m_fixture.reset(); }

    void scopesSearchAndCounts_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("all") << u"all"_s << QString() << QStringList{u"GPT"_s, u"addr"_s, u"open ai gpt"_s, u"Sovri"_s};
        QTest::newRow("manual: terms only") << u"manual"_s << QString() << QStringList{u"GPT"_s};
        QTest::newRow("learned, replacement equal too") << u"learned"_s << QString()
                                                        << QStringList{u"open ai gpt"_s, u"Sovri"_s};
        QTest::newRow("snippets") << u"snippets"_s << QString() << QStringList{u"addr"_s};
        // The blanks around the word are dropped, and "gpt" then finds "GPT" as well as the end of
        // "open ai gpt".
        QTest::newRow("search trimmed, case-insensitive") << u"all"_s << u"  gpt "_s
                                                          << QStringList{u"GPT"_s, u"open ai gpt"_s};
        QTest::newRow("search in the replacement") << u"all"_s << u"line two"_s << QStringList{u"addr"_s};
        QTest::newRow("blanks filter nothing") << u"snippets"_s << u"   "_s << QStringList{u"addr"_s};
    }
    void scopesSearchAndCounts()
    {
        QFETCH(QString, scope);
        QFETCH(QString, search);
        QFETCH(QStringList, rows);
        DictionaryTableModel model;
        model.setSessionObject(&session());
        model.setQmlScope(scope);
        session().setDictionarySearch(search);
        QCOMPARE(phrases(model), rows);
        // Counts ignore the search.
        const QVariantMap counts = model.scopeCounts();
        // The three kinds do not overlap and add up to the whole: 1 manual, 2 learned and 1
        // snippet make 4.
        QCOMPARE(counts.value(u"all"_s).toInt(), 4);
        QCOMPARE(counts.value(u"manual"_s).toInt(), 1);
        QCOMPARE(counts.value(u"learned"_s).toInt(), 2);
        QCOMPARE(counts.value(u"snippets"_s).toInt(), 1);
    }

    // The page keeps the entries' search forms between keystrokes; new entries bring their own.
    void aSearchFollowsChangedEntries()
    {
        DictionaryTableModel model;
        model.setSessionObject(&session());
        session().setDictionarySearch(u"gpt"_s);
        QCOMPARE(phrases(model), (QStringList{u"GPT"_s, u"open ai gpt"_s}));
        // The search "gpt" stays set while the entries are replaced. The new entry matches through
        // its replacement "GPT-4" and appears in the place it has in the new list.
        session().setDictionaryEntries({m_term, entry(u"Straße"_s, u"GPT-4"_s), m_learned});
        QCOMPARE(phrases(model), (QStringList{u"GPT"_s, u"Straße"_s, u"open ai gpt"_s}));
        // This needs case folding, where ß becomes ss and both sides end as "strasse"; lowercasing
        // alone would leave the ß and find nothing.
        session().setDictionarySearch(u"STRASSE"_s);
        QCOMPARE(phrases(model), (QStringList{u"Straße"_s}));
        // The entry that matched is gone and the search is still set, so GPT stays hidden and the
        // table is empty.
        session().setDictionaryEntries({m_term});
        QCOMPARE(phrases(model), QStringList());
    }

    void cellsShowKindsScopesAndTheRecentBadge()
    {
        DictionaryEntry fresh = entry(u"新词"_s, u"新詞"_s, DictionaryEntrySource::learned);
        // Seven days are 604,800 seconds. An entry one second younger still has the badge, and one
        // of exactly seven days has lost it, as the copy below shows.
        fresh.createdAt = m_fixture.clock->now().addSecs(-604'799);
        DictionaryEntry old = fresh;
        // The copy needs an id of its own, because the model follows entries by id.
        old.id = QUuid::createUuid();
        old.createdAt = m_fixture.clock->now().addSecs(-604'800);
        session().setDictionaryEntries({m_snippet, fresh, old});
        DictionaryTableModel model;
        model.setSessionObject(&session());
        // The rows follow the list just set: 0 is the snippet, 1 the entry with the badge, 2 the
        // one past the limit.
        const auto at = [&](int row, int column, int role) { return model.data(model.index(row, column), role); };
        // A line break in a replacement is shown as a space, so the cell stays on one line.
        QCOMPARE(at(0, 1, Qt::DisplayRole).toString(), u"line one line two"_s);
        QCOMPARE(at(0, 0, DictionaryTableModel::KindRole).toString(), u"snippet"_s);
        // Neither listed nor a tone profile: the last part of the identifier.
        QCOMPARE(at(0, 2, DictionaryTableModel::ScopeTitleRole).toString(), u"Notes"_s);
        QCOMPARE(at(1, 1, DictionaryTableModel::IsRecentlyLearnedRole).toBool(), true);
        QCOMPARE(at(2, 1, DictionaryTableModel::IsRecentlyLearnedRole).toBool(), false);
        // The badge belongs to learned entries; this one was made by hand.
        QCOMPARE(at(0, 1, DictionaryTableModel::IsRecentlyLearnedRole).toBool(), false);
    }

    // Plain string equality, letter case and blanks included, and nothing canonical about it.
    void pageAndEditorShareTheTermOrSnippetRule_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("learned");
        QTest::addColumn<QString>("kind");
        QTest::newRow("same text") << u"GPT"_s << u"GPT"_s << false << u"term"_s;
        QTest::newRow("letter case") << u"gpt"_s << u"GPT"_s << false << u"snippet"_s;
        QTest::newRow("trailing blank") << u"地址"_s << u"地址 "_s << false << u"snippet"_s;
        // Both spell é, once as one character and once as e with a combining accent. They are
        // canonically equal but differ in their code units, and only the code units count.
        QTest::newRow("composed against decomposed") << u"caf\u00e9"_s << u"cafe\u0301"_s << false << u"snippet"_s;
        // U+212B normalizes to U+00C5, so a comparison after normalization would wrongly call this
        // a term.
        QTest::newRow("singleton against its canonical form") << u"\u212b"_s << u"\u00c5"_s << false << u"snippet"_s;
        QTest::newRow("learned, different") << u"在见"_s << u"再见"_s << true << u"learned"_s;
        QTest::newRow("learned, same") << u"Sovri"_s << u"Sovri"_s << true << u"learned"_s;
    }
    void pageAndEditorShareTheTermOrSnippetRule()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, replacement);
        QFETCH(bool, learned);
        QFETCH(QString, kind);
        const DictionaryEntry tried =
            entry(phrase, replacement, learned ? DictionaryEntrySource::learned : DictionaryEntrySource::manual);
        session().setDictionaryEntries({tried});
        // A learned entry is no snippet even when its texts differ, as in the row with 在见 and 再见.
        QCOMPARE(tried.isSnippet(), kind == u"snippet"_s);

        DictionaryTableModel model;
        model.setSessionObject(&session());
        QCOMPARE(model.data(model.index(0, 0), DictionaryTableModel::KindRole).toString(), kind);
        const QVariantMap counts = model.scopeCounts();
        // For a learned row both counts are 0, since it belongs to neither group.
        QCOMPARE(counts.value(u"manual"_s).toInt(), kind == u"term"_s ? 1 : 0);
        QCOMPARE(counts.value(u"snippets"_s).toInt(), kind == u"snippet"_s ? 1 : 0);

        DictionaryEditorModel editor;
        editor.setSessionObject(&session());
        editor.setEntryID(qmlUuidText(tried.id));
        // The editor knows only two kinds, so a learned entry opens there as a term, also when its
        // replacement differs from its phrase.
        QCOMPARE(editor.kind(), kind == u"snippet"_s ? u"snippet"_s : u"term"_s);
    }

    void headerClicksSortStablyAndReverse()
    {
        DictionaryTableModel model;
        model.setSessionObject(&session());
        // The column orders by kind: learned, then terms, then snippets. The two learned entries
        // tie and keep the order they had before.
        model.sortBy(DictionaryTableModel::sourceColumn);
        QCOMPARE(phrases(model), (QStringList{u"open ai gpt"_s, u"Sovri"_s, u"GPT"_s, u"addr"_s}));
        // A second click on the same column reverses the kinds, not the whole list: open ai gpt
        // still stands before Sovri, where a plain reversal would swap them.
        model.sortBy(DictionaryTableModel::sourceColumn);
        QCOMPARE(phrases(model), (QStringList{u"addr"_s, u"GPT"_s, u"open ai gpt"_s, u"Sovri"_s}));
        // Another column starts ascending again, although the last one was descending: 0, 2, 5, 9
        // uses.
        model.sortBy(DictionaryTableModel::useCountColumn);
        QCOMPARE(phrases(model), (QStringList{u"Sovri"_s, u"addr"_s, u"GPT"_s, u"open ai gpt"_s}));
        // The scope column by identifier: global entries (empty) first; the earlier key decides ties.
        model.sortBy(DictionaryTableModel::scopeColumn);
        // The three global entries tie and keep the order by use count from the click before, 0, 5
        // and 9; the entry with an application comes last.
        QCOMPARE(phrases(model), (QStringList{u"Sovri"_s, u"GPT"_s, u"open ai gpt"_s, u"addr"_s}));
    }

    void selectionFollowsIdsAcrossScopesAndReloads()
    {
        DictionaryTableModel model;
        model.setSessionObject(&session());
        // A plain click selects the row and sets the anchor; the click with Control then adds row
        // 2 and moves the anchor there.
        model.clickRow(0, 0);
        model.clickRow(2, Qt::ControlModifier);
        QCOMPARE(model.selectedIDs(), (QStringList{qmlUuidText(m_term.id), qmlUuidText(m_learned.id)}));
        // The range replaces the selection instead of adding to it, so GPT drops out and rows 2
        // and 3 remain.
        model.clickRow(3, Qt::ShiftModifier);
        QCOMPARE(model.selectedIDs().size(), 2);  // range from the anchor (row 2) to row 3
        QVERIFY(model.selectedIDs().contains(qmlUuidText(m_learnedSame.id)));
        // Adds GPT again, which makes three selected entries, all of them global.
        model.clickRow(0, Qt::ControlModifier);
        // Hidden by the scope, still selected.
        model.setQmlScope(u"snippets"_s);
        QCOMPARE(model.selectedIDs().size(), 3);
        // In this scope row 0 is addr, which is not selected, so the menu acts on it alone and
        // leaves the hidden selection out.
        QCOMPARE(model.menuTargets(0), QStringList{qmlUuidText(m_snippet.id)});
        // A menu opened on no row has no targets.
        QVERIFY(model.menuTargets(-1).isEmpty());
        model.setQmlScope(u"all"_s);
        // Row 0 is GPT again and belongs to the selection, so the menu acts on all three selected
        // entries.
        QCOMPARE(model.menuTargets(0).size(), 3);
        QVERIFY(!model.anyScoped(model.menuTargets(0)));
        // One entry with an application is enough.
        QVERIFY(model.anyScoped({qmlUuidText(m_snippet.id), qmlUuidText(m_term.id)}));

        QSignalSpy changed(&model, &DictionaryTableModel::selectionChanged);
        // The reload drops both learned entries. Their ids leave the selection in one step, so the
        // signal comes once and not once for each lost id.
        session().setDictionaryEntries({m_term, m_snippet});
        QCOMPARE(model.selectedIDs(), QStringList{qmlUuidText(m_term.id)});
        QCOMPARE(changed.size(), 1);
    }

    void editorBuildsEntriesByKind_data()
    {
        QTest::addColumn<int>("existing");  // -1 new, else index into the fixture entries
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("storedPhrase");
        QTest::addColumn<QString>("storedReplacement");
        // A term has no replacement of its own: the "x" is ignored and the trimmed phrase is
        // stored twice.
        QTest::newRow("new term, trimmed") << -1 << u"term"_s << u"  Sovri  "_s << u"x"_s << QString() << u"Sovri"_s
                                           << u"Sovri"_s;
        // Blanks and line breaks are trimmed at both ends only; the break between a and b stays.
        QTest::newRow("new snippet keeps inner lines") << -1 << u"snippet"_s << u"addr"_s << u"\n\n a\nb \n"_s
                                                       << u"org.x"_s << u"addr"_s << u"a\nb"_s;
        // Switching the kind discards the typed "line", and the empty scope removes the
        // application the entry had.
        QTest::newRow("snippet switched to term") << 1 << u"term"_s << u"addr"_s << u"line"_s << QString()
                                                  << u"addr"_s << u"addr"_s;
        // A blank replacement does not block saving here; the phrase takes its place.
        QTest::newRow("learned emptied: the phrase") << 2 << u"term"_s << u"open ai gpt"_s << u"  "_s << QString()
                                                     << u"open ai gpt"_s << u"open ai gpt"_s;
    }
    void editorBuildsEntriesByKind()
    {
        QFETCH(int, existing);
        QFETCH(QString, kind);
        QFETCH(QString, phrase);
        QFETCH(QString, replacement);
        QFETCH(QString, scope);
        QFETCH(QString, storedPhrase);
        QFETCH(QString, storedReplacement);
        const QList<DictionaryEntry> entries = session().dictionaryEntries();
        DictionaryEditorModel editor;
        editor.setSessionObject(&session());
        // The entry has to be chosen before the fields are set, because choosing it brings in its
        // own values, the kind among them.
        if (existing >= 0)
            editor.setEntryID(qmlUuidText(entries.at(existing).id));
        editor.setKind(kind);
        editor.setPhrase(phrase);
        editor.setReplacement(replacement);
        editor.setApplicationBundleIdentifier(scope);
        QVERIFY(editor.canSave());
        const DictionaryEntry built = editor.builtEntry();
        QCOMPARE(built.phrase, storedPhrase);
        QCOMPARE(built.replacement, storedReplacement);
        // No application and an empty scope count as the same here.
        QCOMPARE(built.applicationBundleIdentifier.value_or(QString()), scope);
        if (existing >= 0) {
            // Editing keeps the entry's identity: the id stays, and a learned entry stays learned
            // although its text was changed by hand.
            QCOMPARE(built.id, entries.at(existing).id);
            QCOMPARE(built.source, entries.at(existing).source);
        } else {
            QCOMPARE(built.source, DictionaryEntrySource::manual);
            QCOMPARE(built.useCount, 0);
        }
    }

    void editorLimitsCountCharactersAndKeepAnUnlistedScope()
    {
        DictionaryEditorModel editor;
        editor.setSessionObject(&session());
        // One visible character made of three emoji and two joiners, 8 UTF-16 units long. A limit
        // of 100 characters therefore keeps 800 units, and a cut by units would leave far fewer
        // families and split one.
        const QString family = u"👨‍👩‍👧"_s;
        QCOMPARE(editor.limitedPhrase(family.repeated(150)), family.repeated(100));
        QCOMPARE(editor.limitedReplacement(u"a"_s.repeated(5000)).size(), 4000);
        // Unlike a term, a snippet with a blank replacement cannot be saved, since the phrase does
        // not stand in for it.
        editor.setKind(u"snippet"_s);
        editor.setPhrase(u"x"_s);
        editor.setReplacement(u"  "_s);
        QVERIFY(!editor.canSave());
        editor.setEntryID(qmlUuidText(m_snippet.id));
        // The entry's application is not among the listed ones, yet it must be offered, or the
        // editor could not show the scope the entry has. It appears under its full identifier,
        // where the table shortens it to "Notes".
        QCOMPARE(editor.scopeOptions().size(), 1);
        QCOMPARE(editor.scopeOptions().constFirst().toMap().value(u"name"_s).toString(), u"a.b.Notes"_s);
    }
};

QTEST_MAIN(DictionaryTableModelTest)
#include "tst_dictionarytablemodel.moc"
