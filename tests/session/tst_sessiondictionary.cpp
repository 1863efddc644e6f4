// The dictionary's session operations over the repository twins: save, delete and import with
// their failure texts, accepting and ignoring suggestions, and the history scan with its bound of
// three classifications, its stop and its bookkeeping of failed entries.
#include "app/session/AppSession.h"

#include "core/model/SovriError.h"
#include "core/text/CorrectionHunkExtractor.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QTest>

#include <stdexcept>

using namespace sovri;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Each call makes a new ID, so a test that replaces an entry has to change the same object rather
// than build another.
DictionaryEntry entry(const QString& phrase, const QString& replacement,
                      std::optional<QString> application = std::nullopt)
{
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = phrase,
                           .replacement = replacement,
                           .applicationBundleIdentifier = std::move(application)};
}

// The new ID matters to the scan, which records the entries it has finished by ID; entries with
// equal text still count separately.
HistoryEntry dictation(const QString& raw, const QString& final, QDateTime at = QDateTime::currentDateTimeUtc())
{
    HistoryEntry e;
    e.id = QUuid::createUuid();
    e.createdAt = at;
    e.mode = CaptureMode::dictation;
    e.rawText = raw;
    e.finalText = final;
    e.applicationName = QStringLiteral("Notes");
    e.bundleIdentifier = QStringLiteral("org.gnome.Notes");
    e.wasEnhanced = true;
    return e;
}

DictionaryLearningDecision decision(const QString& phrase, const QString& replacement, double confidence)
{
    return DictionaryLearningDecision::validating({DictionaryLearningCandidate{phrase, replacement, confidence}});
}

DictionarySuggestion suggestion(const QString& phrase, const QString& replacement, qint64 occurrences = 1)
{
    return DictionarySuggestion{.phrase = phrase,
                                .replacement = replacement,
                                .occurrences = occurrences,
                                .lastSeen = QDateTime::currentDateTimeUtc(),
                                .applicationName = std::nullopt};
}

}  // namespace

class SessionDictionaryTest : public QObject {
    Q_OBJECT

    SessionFixture m_fixture;
    AppSession& session() { return *m_fixture.session; }
    SessionTwins& twins() { return *m_fixture.twins; }

    // Local mode with a loaded model is the shortest way to available AI, because a loaded model
    // needs no progress. A failing QVERIFY here only leaves this helper; the calling test runs on.
    void enableAI()
    {
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::local); });
        LocalModelStatus status;
        status.state = LocalModelState::loaded;
        session().setModelStatus(status);
        QVERIFY(session().isAIProcessingAvailable());
    }

private slots:
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    void saveReplacesByIdAndReportsAFailedStore()
    {
        DictionaryEntry first = entry(QStringLiteral("gpt"), QStringLiteral("GPT"));
        // The entry goes straight into the store. The changed copy keeps its ID, so saving it has
        // to replace the entry and not add a second one.
        twins().dictionary->stored = {first};
        first.replacement = QStringLiteral("G.P.T.");
        QCOMPARE(awaitTask(session().saveDictionaryEntry(first)), true);
        QCOMPARE(session().dictionaryEntries(), QList{first});

        twins().dictionary->saveScript.pushError(std::runtime_error("disk full"));
        DictionaryEntry second = entry(QStringLiteral("b"), QStringLiteral("b"));
        QCOMPARE(awaitTask(session().saveDictionaryEntry(second)), false);
        QCOMPARE(session().currentError(), QStringLiteral("词典保存失败：disk full"));
        // The rejected entry must not appear: the list shows only what the store has accepted.
        QCOMPARE(session().dictionaryEntries(), QList{first});
    }

    void deletionsRunSideBySideAndAFailureKeepsTheList()
    {
        const DictionaryEntry a = entry(QStringLiteral("a"), QStringLiteral("a"));
        const DictionaryEntry b = entry(QStringLiteral("b"), QStringLiteral("b"));
        twins().dictionary->stored = {a, b};
        // Changing the twin's store does not reach the session by itself, so its list is loaded
        // before anything is deleted from it.
        awaitTask(session().reloadDictionary());
        // The text that is not an ID is skipped and does not stop the other two, so exactly two
        // deletions reach the store.
        session().deleteDictionaryEntries({qmlUuidText(a.id), qmlUuidText(b.id), QStringLiteral("not an id")});
        QTRY_VERIFY(session().dictionaryEntries().isEmpty());
        QCOMPARE(twins().log->count(QStringLiteral("dictionary.deleteEntry(")), 2);

        twins().dictionary->stored = {a};
        awaitTask(session().reloadDictionary());
        twins().dictionary->deleteScript.pushError(std::runtime_error("locked"));
        session().deleteDictionaryEntry(a);
        QTRY_COMPARE(session().currentError(), QStringLiteral("词条删除失败：locked"));
        // The entry stays visible because it is still in the store.
        QCOMPARE(session().dictionaryEntries(), QList{a});
    }

    void importParsesMergesAndReportsWhatItCouldNotUse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("phrases");
        QTest::addColumn<QString>("error");
        // The header line does not become an entry, and a line with a phrase alone is accepted
        // without a replacement column.
        QTest::newRow("header, pair, phrase alone")
            << QStringLiteral("phrase,replacement\nopen ai,OpenAI\nSovri\n") << QStringList{u"open ai"_s, u"Sovri"_s}
            << QString();
        // A file with only a header fails with a text of its own, different from that for an empty
        // file.
        QTest::newRow("header only") << QStringLiteral("phrase,replacement\n") << QStringList{}
                                     << QStringLiteral("词典导入失败：CSV 文件中没有可导入的词条");
        QTest::newRow("empty") << QString() << QStringList{} << QStringLiteral("词典导入失败：CSV 文件为空");
    }
    void importParsesMergesAndReportsWhatItCouldNotUse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, phrases);
        QFETCH(QString, error);
        const bool ok = awaitTask(session().importDictionaryCSV(text));
        // The expected error text also gives the expected result: a row without one must succeed.
        QCOMPARE(ok, error.isEmpty());
        QStringList got;
        for (const DictionaryEntry& e : session().dictionaryEntries())
            got.append(e.phrase);
        QCOMPARE(got, phrases);
        QCOMPARE(session().currentError().value_or(QString()), error);
    }

    void promotionSavesOnlyScopedEntriesOneAfterTheOther()
    {
        DictionaryEntry global = entry(QStringLiteral("a"), QStringLiteral("a"));
        DictionaryEntry scoped = entry(QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("org.gnome.Notes"));
        // A fixed time in the past: if promotion stamped the entry with the current time, the
        // comparison at the end would fail.
        scoped.updatedAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
        twins().dictionary->stored = {global, scoped};
        awaitTask(session().reloadDictionary());
        // Both IDs are passed, but the first entry has no application to remove, so only one save
        // may follow.
        session().promoteDictionaryEntriesToGlobal({qmlUuidText(global.id), qmlUuidText(scoped.id)});
        QTRY_VERIFY(!session().dictionaryEntries().at(1).applicationBundleIdentifier);
        QCOMPARE(twins().log->count(QStringLiteral("dictionary.save(")), 1);
        QCOMPARE(session().dictionaryEntries().at(1).updatedAt, scoped.updatedAt);
    }

    void acceptSavesALearnedEntryOnceWhileItRuns()
    {
        DictionarySuggestionState state;
        state.suggestions = {suggestion(QStringLiteral("沐禾"), QStringLiteral("Sovri"), 2)};
        session().setDictionarySuggestionState(state);
        // The visible suggestions are derived from the state, so they are refreshed before the key
        // is read.
        session().refreshDictionarySuggestions();
        QCOMPARE(session().dictionarySuggestions().size(), 1);
        const QString key = session().dictionarySuggestions().constFirst().id();
        auto gate = std::make_shared<Gate>();
        // The held save keeps the first accept running while the second one for the same key
        // arrives.
        twins().dictionary->saveScript.push(Done{}, gate);
        session().acceptDictionarySuggestion(key);
        session().acceptDictionarySuggestion(key);
        // The gate opens only after the save has reached it, which proves that both accepts were
        // made while it was pending.
        QTRY_COMPARE(gate->arrivals(), 1);
        gate->open();
        QTRY_COMPARE(session().dictionaryEntries().size(), 1);
        QCOMPARE(twins().log->count(QStringLiteral("dictionary.save(")), 1);
        const DictionaryEntry saved = session().dictionaryEntries().constFirst();
        QCOMPARE(saved.source, DictionaryEntrySource::learned);
        QCOMPARE(saved.replacement, QStringLiteral("Sovri"));
        // An accepted suggestion leaves both the visible list and the stored state, so it is not
        // offered again.
        QVERIFY(session().dictionarySuggestions().isEmpty());
        QVERIFY(twins().dictionarySuggestions->stored.suggestions.isEmpty());
        // Done: a later accept of the same pair may run again.
        session().acceptDictionarySuggestion(suggestion(QStringLiteral("沐禾"), QStringLiteral("Sovri")));
        // The total of both accepts: one save from the doubled pair above and one from this call.
        QTRY_COMPARE(twins().log->count(QStringLiteral("dictionary.save(")), 2);
    }

    void ignoreHidesAtOnceAndIsStored()
    {
        DictionarySuggestionState state;
        state.suggestions = {suggestion(QStringLiteral("a"), QStringLiteral("A"))};
        session().setDictionarySuggestionState(state);
        session().refreshDictionarySuggestions();
        session().ignoreDictionarySuggestion(session().dictionarySuggestions().constFirst().id());
        // Checked without waiting: the suggestion disappears inside the call, while the stored key
        // follows later through the event loop.
        QVERIFY(session().dictionarySuggestions().isEmpty());
        QTRY_COMPARE(twins().dictionarySuggestions->stored.ignoredKeys.size(), 1);
    }

    void scanDoesNotStartWithoutAI()
    {
        session().modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::raw); });
        session().startDictionarySuggestionScan();
        QVERIFY(!session().dictionarySuggestionScan());
        QVERIFY(!session().isDictionarySuggestionScanRunning());
    }

    // Ten one-hunk entries: three in flight, and after a stop those under way end it.
    void scanKeepsThreeOutstandingAndAStopStartsNoMore()
    {
        enableAI();
        QList<std::shared_ptr<Gate>> gates;
        for (int i = 0; i < 10; ++i) {
            // Raw and final text differ in one character, so each entry gives one hunk and needs
            // one classification. That makes requests and entries count alike.
            twins().history->stored.append(dictation(QStringLiteral("我用模型写字"), QStringLiteral("我用模形写字")));
            gates.append(std::make_shared<Gate>());
            twins().intelligence->classifyScript.push(decision(QStringLiteral("模型"), QStringLiteral("模形"), 0.9),
                                                      gates.last());
        }
        session().startDictionarySuggestionScan();
        QVERIFY(session().dictionarySuggestionScan());
        QTRY_COMPARE(twins().intelligence->learningRequests.size(), 3);
        // The wait above ends as soon as three requests exist; these 20 ms give a fourth one time
        // to appear.
        QTest::qWait(20);
        QCOMPARE(twins().intelligence->learningRequests.size(), 3);
        QCOMPARE(session().dictionarySuggestionScan()->total, 10);

        // Two answers free two places: 2 processed plus 3 outstanding makes 5 requests.
        gates[0]->open();
        gates[1]->open();
        QTRY_COMPARE(session().dictionarySuggestionScan()->processed, 2);
        QTRY_COMPARE(twins().intelligence->learningRequests.size(), 5);
        session().stopDictionarySuggestionScan();
        // All gates are opened, also those no request has reached, so a request wrongly started
        // after the stop would complete and raise the count.
        for (const auto& gate : gates)
            gate->open();
        QTRY_VERIFY(!session().dictionarySuggestionScan());
        QVERIFY(!session().isDictionarySuggestionScanRunning());
        QCOMPARE(twins().intelligence->learningRequests.size(), 5);
        QCOMPARE(twins().log->count(QStringLiteral("dictionarySuggestions.save(")), 1);
        const DictionarySuggestionState& saved = twins().dictionarySuggestions->stored;
        // The three requests under way at the stop still count: 2 + 3 = 5 entries are recorded.
        // All five found the same pair, which gives one suggestion with 5 occurrences, written in
        // a single save.
        QCOMPARE(saved.scannedEntryIDs.size(), 5);
        QCOMPARE(saved.suggestions.size(), 1);
        QCOMPARE(saved.suggestions.constFirst().occurrences, 5);
    }

    void aFailedClassificationLeavesItsEntryUnscannedAndUnmerged()
    {
        enableAI();
        const QString raw = QStringLiteral("这个模型在云端跑得很慢，我们明天再说这件事");
        const QString final = QStringLiteral("这个模形在云段跑得很慢，我们明天再讲这件事");
        // The scripted answers below are matched to hunks by order, so the test first makes sure
        // that this text yields three.
        QCOMPARE(CorrectionHunkExtractor::hunks(raw, final).size(), 3);
        const HistoryEntry three = dictation(raw, final);
        const HistoryEntry none = dictation(QStringLiteral("你好"), QStringLiteral("你好"));
        const HistoryEntry weak = dictation(QStringLiteral("我用模型写字"), QStringLiteral("我用模形写字"));
        // Same text as the weak entry but not a dictation: it must cause no request and must not
        // be recorded as scanned.
        HistoryEntry translation = weak;
        translation.id = QUuid::createUuid();
        translation.mode = CaptureMode::translation;
        twins().history->stored = {three, none, weak, translation};
        // The three hunks of the first entry, then the one of the third.
        twins().intelligence->classifyScript.push(decision(QStringLiteral("模型"), QStringLiteral("模形"), 0.9));
        // Only the middle hunk fails. The entry counts as a whole, so the good answers before and
        // after it must not be merged either.
        twins().intelligence->classifyScript.pushError(std::runtime_error("timeout"));
        twins().intelligence->classifyScript.push(decision(QStringLiteral("说"), QStringLiteral("讲"), 0.9));
        // A confidence of 0.69 is too low for a suggestion, but the classification did succeed, so
        // the entry counts as scanned.
        twins().intelligence->classifyScript.push(decision(QStringLiteral("模型"), QStringLiteral("模形"), 0.69));
        session().startDictionarySuggestionScan();
        QTRY_VERIFY(!session().isDictionarySuggestionScanRunning());
        // 3 hunks + 0 for the unchanged text + 1 for the weak entry + 0 for the translation = 4.
        QCOMPARE(twins().intelligence->learningRequests.size(), 4);
        const DictionarySuggestionState& saved = twins().dictionarySuggestions->stored;
        QVERIFY(saved.suggestions.isEmpty());
        // Merging the two good answers now would count them a second time when the failed entry is
        // scanned again.
        QCOMPARE(saved.scannedEntryIDs, (QSet<QUuid>{none.id, weak.id}));

        // The next scan examines the failed entry again, and only it.
        twins().intelligence->learningRequests.clear();
        session().startDictionarySuggestionScan();
        QTRY_VERIFY(!session().isDictionarySuggestionScanRunning());
        // Three requests are the hunks of the failed entry alone; the weak one would have made it
        // four.
        QCOMPARE(twins().intelligence->learningRequests.size(), 3);
    }

    void aScanWhoseHistoryCannotBeReadEndsWithTheText()
    {
        enableAI();
        // The failure comes before any entry is known, so there is nothing to classify.
        twins().history->entriesScript.pushError(std::runtime_error("gone"));
        session().startDictionarySuggestionScan();
        QTRY_VERIFY(!session().isDictionarySuggestionScanRunning());
        QVERIFY(!session().dictionarySuggestionScan());
        QCOMPARE(session().currentError(), QStringLiteral("历史读取失败：gone"));
        // Nothing was examined, so the stored bookkeeping must stay untouched and the next scan
        // can start from the same point.
        QCOMPARE(twins().log->count(QStringLiteral("dictionarySuggestions.save(")), 0);
    }
};

QTEST_MAIN(SessionDictionaryTest)
#include "tst_sessiondictionary.moc"
