/*
 * Pins down how dictionary suggestions are gathered, forgotten and stored. Learned pairs go in
 * through merge, which folds sightings with the same key into one suggestion. Both remove and
 * ignore take a suggestion out by that key, and ignore also remembers the key so that later merges
 * are refused. The same state is written to JSON and must come back equal. Each test builds its
 * own state, so call order matters within a test but not between tests.
 */
#include "core/model/dictionary/DictionarySuggestionState.h"

#include <QTest>

using namespace sovri;

namespace {

QDateTime at(int hour) { return QDateTime(QDate(2026, 3, 1), QTime(hour, 0), Qt::UTC); }

DictionaryLearningCandidate pair(const QString& phrase, const QString& replacement, double confidence = 0.9)
{
    return {phrase, replacement, confidence};
}

// Separator between phrase and replacement inside a key. Built from a QChar so the string has
// length one; a plain C string would end at the zero.
const QString nul = QString(QChar(u'\0'));

}  // namespace

class DictionarySuggestionsTest : public QObject {
    Q_OBJECT

private slots:
    void keysAreTrimmedAndCaseFolded()
    {
        const QString key = DictionarySuggestion::key(u"SOVRI\n"_qs, u" 沐禾"_qs);
        QCOMPARE(key, u"sovri"_qs + nul + u"沐禾"_qs);
        QCOMPARE(key, DictionarySuggestion::key(u"sovri"_qs, u"沐禾"_qs));
        QCOMPARE(key.count(QChar(u'\0')), 1);
        // The first spelling holds é as one code point, the second as e plus a combining accent.
        // QString equality compares code units and would tell them apart, so keys have to be
        // compared with sameKey.
        QVERIFY(DictionarySuggestion::sameKey(DictionarySuggestion::key(u"caf\u00e9"_qs, u"x"_qs),
                                              DictionarySuggestion::key(u"cafe\u0301"_qs, u"x"_qs)));
    }

    void mergingCountsSightingsOfOnePair()
    {
        DictionarySuggestionState state;
        state.merge(pair(u"  Sovri"_qs, u"沐禾"_qs), at(10), u"Kate"_qs);
        QCOMPARE(state.suggestions.size(), 1);
        QCOMPARE(state.suggestions.first(), (DictionarySuggestion{u"Sovri"_qs, u"沐禾"_qs, 1, at(10), u"Kate"_qs}));

        // Earlier or equal sightings only count.
        state.merge(pair(u"sovri"_qs, u"沐禾"_qs), at(9), u"Other"_qs);
        // An equal time is not later, so the absent application must not clear Kate.
        state.merge(pair(u"SOVRI "_qs, u"沐禾"_qs), at(10), std::nullopt);
        QCOMPARE(state.suggestions.first(), (DictionarySuggestion{u"Sovri"_qs, u"沐禾"_qs, 3, at(10), u"Kate"_qs}));
        // A later one moves the time and the application, an absent one clearing it.
        state.merge(pair(u"sovri"_qs, u"沐禾"_qs), at(11), std::nullopt);
        QCOMPARE(state.suggestions.first(), (DictionarySuggestion{u"Sovri"_qs, u"沐禾"_qs, 4, at(11), std::nullopt}));

        // No filtering here: an identity pair or a zero confidence is the caller's to refuse.
        state.merge(pair(u"x"_qs, u"x"_qs, 0), at(12), std::nullopt);
        // The phrase is blank once trimmed, so nothing is added; the two suggestions below are
        // Sovri and x.
        state.merge(pair(u" "_qs, u"y"_qs), at(12), std::nullopt);
        QCOMPARE(state.suggestions.size(), 2);
        QCOMPARE(state.suggestions.last().phrase, u"x"_qs);
    }

    void removeAndIgnoreMatchByKey()
    {
        DictionarySuggestionState state;
        state.merge(pair(u"Sovri"_qs, u"沐禾"_qs), at(10), std::nullopt);
        state.merge(pair(u"a"_qs, u"b"_qs), at(10), std::nullopt);
        const DictionarySuggestionState before = state;
        state.remove({u"nothing"_qs, u"here"_qs, 1, at(1), std::nullopt});
        QVERIFY(state == before);

        // Letter case and time differ from the stored suggestion, yet it goes, because the key
        // alone decides.
        state.remove({u"SOVRI"_qs, u"沐禾"_qs, 1, at(1), std::nullopt});
        QCOMPARE(state.suggestions.size(), 1);
        QVERIFY(state.ignoredKeys.isEmpty());
        state.merge(pair(u"Sovri"_qs, u"沐禾"_qs), at(12), std::nullopt);  // a removed pair may return
        QCOMPARE(state.suggestions.size(), 2);

        const DictionarySuggestion ignored{u"Sovri"_qs, u"沐禾"_qs, 1, at(1), std::nullopt};
        state.ignore(ignored);
        // Ignoring twice keeps one key, and a pair that was never merged still gets its key, hence
        // two keys below.
        state.ignore(ignored);
        state.ignore({u"never"_qs, u"seen"_qs, 1, at(1), std::nullopt});
        QCOMPARE(state.ignoredKeys.size(), 2);
        QCOMPARE(state.suggestions.size(), 1);
        // Ignored keys drop later merges in any case or spacing.
        state.merge(pair(u" sOVRI "_qs, u"沐禾"_qs), at(13), std::nullopt);
        QCOMPARE(state.suggestions.size(), 1);
        QCOMPARE(state.suggestions.first().phrase, u"a"_qs);
    }

    void documentsRoundTripAndDecodeStrictly()
    {
        DictionarySuggestionState state;
        state.merge(pair(u"Sovri"_qs, u"沐禾"_qs), at(10), u"Kate"_qs);
        state.merge(pair(u"a"_qs, u"b"_qs), at(11), std::nullopt);
        state.ignore({u"x"_qs, u"y"_qs, 1, at(1), std::nullopt});
        state.scannedEntryIDs = {QUuid::createUuid(), QUuid::createUuid()};
        const QByteArray bytes = json::encodeDocument(state);
        QVERIFY(bytes.contains(R"("ignoredKeys":["x\u0000y"])"));
        QVERIFY(!bytes.contains(R"("applicationName":null)"));
        const auto decoded = json::decodeDocument<DictionarySuggestionState>(bytes);
        QVERIFY(decoded == state);
        // scannedEntryIDs is a QSet, whose iteration order is not fixed, so equal bytes need an
        // encoder that does not depend on that order.
        QCOMPARE(json::encodeDocument(decoded), bytes);

        const QUuid id = QUuid::createUuid();
        const QString text = json::formatUuid(id);
        // The id is listed twice, the second time in lower case, and must collapse to one set
        // member. The null application reads as absent and the unknown key is skipped.
        const auto repeated = json::decodeDocument<DictionarySuggestionState>(
            (u"{\"ignoredKeys\":[],\"scannedEntryIDs\":[\""_qs + text + u"\",\""_qs + text.toLower()
             + u"\"],\"suggestions\":[{\"lastSeen\":\"2026-03-01T10:00:00Z\",\"occurrences\":2,\"phrase\":\"a\","
               "\"replacement\":\"b\",\"applicationName\":null,\"extra\":1}]}"_qs)
                .toUtf8());
        QCOMPARE(repeated.scannedEntryIDs, QSet<QUuid>{id});
        QVERIFY(!repeated.suggestions.first().applicationName);
        QCOMPARE(repeated.suggestions.first().occurrences, qint64(2));
    }

    void documentsMissingAKeyFail_data()
    {
        QTest::addColumn<QByteArray>("document");
        // Empty lists must still be written out: a missing key is an error, not an empty list.
        QTest::newRow("no ignoredKeys") << QByteArray(R"({"scannedEntryIDs":[],"suggestions":[]})");
        QTest::newRow("no scannedEntryIDs") << QByteArray(R"({"ignoredKeys":[],"suggestions":[]})");
        QTest::newRow("no suggestions") << QByteArray(R"({"ignoredKeys":[],"scannedEntryIDs":[]})");
        QTest::newRow("suggestion without lastSeen")
            << QByteArray(R"({"ignoredKeys":[],"scannedEntryIDs":[],"suggestions":[{"occurrences":1,"phrase":"a","replacement":"b"}]})");
        QTest::newRow("fractional count")
            << QByteArray(R"({"ignoredKeys":[],"scannedEntryIDs":[],"suggestions":[{"lastSeen":"2026-03-01T10:00:00Z","occurrences":1.5,"phrase":"a","replacement":"b"}]})");
    }
    void documentsMissingAKeyFail()
    {
        QFETCH(QByteArray, document);
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<DictionarySuggestionState>(document));
    }
};

QTEST_GUILESS_MAIN(DictionarySuggestionsTest)
#include "tst_dictionarysuggestions.moc"
