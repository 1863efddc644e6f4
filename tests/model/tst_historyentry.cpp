/*
 * Checks that history entries survive storage unchanged and that damaged ones are refused. Most
 * cases start from one richly filled entry, turn it into a JSON object, alter a single key and
 * decode it again, which separates the faults that throw from the unknown parts that are merely
 * dropped. Further tables cover values computed from an entry or a capture: the receipt of context
 * categories, the word count and the check on bare file names. Table rows come from the _data slot
 * that Qt Test runs before the slot of the same name.
 */
#include "core/model/BareFileName.h"
#include "core/model/history/HistoryEntry.h"

#include <QTest>

using namespace sovri;
using C = HistoryContextCategory;

namespace {

// Baseline for the tests that break or drop one part, so it has to be valid itself. The time is in
// whole seconds because the stored form keeps no fraction.
HistoryEntry fullEntry()
{
    return {
        .id = QUuid::fromString(u"0b4f2c6e-1a2b-4c3d-8e9f-0123456789ab"_qs),
        .createdAt = QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30), Qt::UTC),
        .mode = CaptureMode::translation,
        .rawText = u"你好 sovri"_qs,
        .finalText = u"Hello, Sovri."_qs,
        .answerText = u"answer"_qs,
        .targetLanguage = u"en"_qs,
        .sourceLanguage = u"zh_CN"_qs,
        .duration = 2.75,
        .applicationName = u"Kate"_qs,
        .bundleIdentifier = u"org.kde.kate"_qs,
        .windowTitle = u"notes.txt"_qs,
        .status = HistoryStatus::undone,
        .wasEnhanced = true,
        .audioRelativePath = u"0B4F2C6E.caf"_qs,
        .processedText = u"Hello, Sovri!"_qs,
        .processingRoute = HistoryProcessingRoute::remote,
        .modelIdentifier = u"deepseek-chat"_qs,
        .contextReceipt = HistoryContextReceipt{{C::tone, C::application, C::windowTitle}, {C::application}},
        .phaseTimings = HistoryPhaseTimings{1.5, 0.25, 0.5, 0.125,
                                            {{CaptureMilestone::hotkeyPressed, 0}, {CaptureMilestone::finished, 3.5}},
                                            CaptureTraceOutcome::completed},
    };
}

QJsonObject objectOf(const HistoryEntry& entry) { return json::encode(entry).toObject(); }

}  // namespace

class HistoryEntryTest : public QObject {
    Q_OBJECT

private slots:
    void entriesRoundTripByteForByte_data()
    {
        QTest::addColumn<HistoryEntry>("entry");
        QTest::newRow("every field") << fullEntry();
        HistoryEntry minimal{.id = QUuid::createUuid(),
                             .createdAt = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC),
                             .rawText = u"嗯"_qs,
                             .finalText = u"嗯"_qs,
                             .applicationName = u""_qs};
        QTest::newRow("required only") << minimal;
        // Present but empty is not the same as absent: both parts must come back as set, or the
        // equality check after decoding fails.
        HistoryEntry emptyTimings = minimal;
        emptyTimings.phaseTimings = HistoryPhaseTimings{};
        emptyTimings.contextReceipt = HistoryContextReceipt{};
        QTest::newRow("empty timings and receipt") << emptyTimings;
    }
    void entriesRoundTripByteForByte()
    {
        QFETCH(HistoryEntry, entry);
        const QByteArray bytes = json::encodeDocument(QList<HistoryEntry>{entry});
        const auto decoded = json::decodeDocument<QList<HistoryEntry>>(bytes);
        QCOMPARE(decoded.size(), 1);
        QVERIFY(decoded.first() == entry);
        // Equal entries must hash equally, otherwise lookups in a QSet or QHash would miss them.
        QCOMPARE(qHash(decoded.first()), qHash(entry));
        // Encoding a second time shows the output is stable, even though the receipt's categories
        // sit in sets without a fixed order.
        QCOMPARE(json::encodeDocument(decoded), bytes);
    }

    void encodingLeavesOutWhatIsAbsent()
    {
        HistoryEntry entry = fullEntry();
        entry.answerText.reset();
        // The other durations fall back to their defaults and are still written, while the
        // milestones and the outcome are left out. That gives exactly the four keys expected
        // below.
        entry.phaseTimings = HistoryPhaseTimings{.recording = 1};
        entry.contextReceipt = HistoryContextReceipt{};
        const QJsonObject object = objectOf(entry);
        QVERIFY(!object.contains(u"answerText"_qs));
        // QJsonObject::keys returns its keys sorted, so the expected lists must be alphabetical.
        QCOMPARE(object.value(u"phaseTimings"_qs).toObject().keys(),
                 (QStringList{u"delivery"_qs, u"processing"_qs, u"recording"_qs, u"transcription"_qs}));
        QCOMPARE(object.value(u"contextReceipt"_qs).toObject().keys(),
                 (QStringList{u"capturedCategories"_qs, u"remoteSharedCategories"_qs}));
        // The set was filled starting with tone, yet application comes first. The encoder has to
        // impose a fixed order here, or the bytes could change from run to run.
        QCOMPARE(objectOf(fullEntry()).value(u"contextReceipt"_qs).toObject().value(u"capturedCategories"_qs),
                 QJsonValue(QJsonArray{u"application"_qs, u"windowTitle"_qs, u"tone"_qs}));
    }

    void strictDecodingRefusesBrokenEntries_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined: remove the key
        // Undefined can serve as the removal marker because it is not a JSON value; null would be
        // a value in its own right.
        QTest::newRow("no wasEnhanced") << u"wasEnhanced"_qs << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no id") << u"id"_qs << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("fractional time") << u"createdAt"_qs << QJsonValue(u"2026-03-01T08:15:30.5Z"_qs);
        // Read as seconds since 1970 in UTC this is the entry's own createdAt, so it is the type
        // that is refused and not the moment.
        QTest::newRow("numeric time") << u"createdAt"_qs << QJsonValue(1772352930);
        QTest::newRow("unknown status") << u"status"_qs << QJsonValue(u"archived"_qs);
        QTest::newRow("unknown route") << u"processingRoute"_qs << QJsonValue(u"cloud"_qs);
        QTest::newRow("duration as text") << u"duration"_qs << QJsonValue(u"2.75"_qs);
        QTest::newRow("flag as number") << u"wasEnhanced"_qs << QJsonValue(1);
        QTest::newRow("unknown category")
            << u"contextReceipt"_qs
            << QJsonValue(QJsonObject{{u"capturedCategories"_qs, QJsonArray{u"clipboard"_qs}},
                                      {u"remoteSharedCategories"_qs, QJsonArray{}}});
        QTest::newRow("receipt without shared")
            << u"contextReceipt"_qs << QJsonValue(QJsonObject{{u"capturedCategories"_qs, QJsonArray{}}});
        // An outcome of the wrong type is an error, whereas an unknown outcome name reads as
        // absent; see tolerantPartsReadAsAbsent.
        QTest::newRow("numeric outcome") << u"phaseTimings"_qs
                                         << QJsonValue(QJsonObject{{u"recording"_qs, 0}, {u"transcription"_qs, 0},
                                                                   {u"processing"_qs, 0}, {u"delivery"_qs, 0},
                                                                   {u"outcome"_qs, 3}});
        // The same split holds for milestones: a known name with a text value fails, an unknown
        // name is dropped.
        QTest::newRow("milestone as text")
            << u"phaseTimings"_qs
            << QJsonValue(QJsonObject{{u"recording"_qs, 0}, {u"transcription"_qs, 0}, {u"processing"_qs, 0},
                                      {u"delivery"_qs, 0}, {u"milestones"_qs, QJsonObject{{u"listening"_qs, u"1"_qs}}}});
    }
    void strictDecodingRefusesBrokenEntries()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Only one key differs from an object that decodes, so an exception can be put down to
        // that key.
        QJsonObject object = objectOf(fullEntry());
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decode<HistoryEntry>(object));
    }

    void tolerantPartsReadAsAbsent()
    {
        QJsonObject object = objectOf(fullEntry());
        object.insert(u"processingRoute"_qs, QJsonValue::Null);
        object.insert(u"somethingNew"_qs, 42);
        // Newer or unknown names must not cost the whole entry. The outcome becomes absent and
        // warpDrive vanishes, while listening keeps its 0.5.
        object.insert(u"phaseTimings"_qs,
                      QJsonObject{{u"recording"_qs, 1}, {u"transcription"_qs, 0}, {u"processing"_qs, 0},
                                  {u"delivery"_qs, 0}, {u"outcome"_qs, u"exploded"_qs},
                                  {u"milestones"_qs, QJsonObject{{u"listening"_qs, 0.5}, {u"warpDrive"_qs, 9}}}});
        // A repeated category is no error, since the list is read into a set and tone ends up
        // there once.
        object.insert(u"contextReceipt"_qs,
                      QJsonObject{{u"capturedCategories"_qs, QJsonArray{u"tone"_qs, u"tone"_qs}},
                                  {u"remoteSharedCategories"_qs, QJsonArray{}}});
        const HistoryEntry entry = json::decode<HistoryEntry>(object);
        QVERIFY(!entry.processingRoute);
        QVERIFY(!entry.phaseTimings->outcome);
        QCOMPARE(entry.phaseTimings->milestones, (QMap<CaptureMilestone, double>{{CaptureMilestone::listening, 0.5}}));
        QCOMPARE(entry.contextReceipt->capturedCategories, QSet<C>{C::tone});
    }

    void aFractionalTimeIsNotKeptByTheStore()
    {
        HistoryEntry entry = fullEntry();
        // The quarter second is lost on encoding rather than refused, so the entry read back is
        // unequal to the one in memory. Code that compares the two must cut createdAt to whole
        // seconds first.
        entry.createdAt = entry.createdAt.addMSecs(250);
        const auto reread = json::decodeDocument<HistoryEntry>(json::encodeDocument(entry));
        QVERIFY(!(reread == entry));
    }

    // The first step collects what the capture held; the second picks what was shared from that,
    // and yields nothing unless processing is remote and a provider is given.
    void receiptsFollowTheTwoStepRule_data()
    {
        QTest::addColumn<CapturedContext>("context");
        QTest::addColumn<QList<DictionaryEntry>>("dictionary");
        QTest::addColumn<std::optional<QString>>("tone");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("withProvider");
        QTest::addColumn<QSet<C>>("captured");
        QTest::addColumn<QSet<C>>("shared");

        const CapturedContext bare{.applicationName = u"Kate"_qs};
        CapturedContext rich = bare;
        rich.windowTitle = u" "_qs;  // a blank counts: nothing is trimmed
        // Text after the cursor is enough for nearbyText, even with nothing set before it.
        rich.cursorAfter = u"x"_qs;
        // An empty selection adds no category, unlike the blank window title above.
        rich.selectedText = u""_qs;
        // An entry without a replacement counts as vocabulary and yields the dictionary category;
        // one with a replacement is a snippet and does not.
        const DictionaryEntry vocabulary{.phrase = u"Sovri"_qs};
        const DictionaryEntry snippet{.phrase = u"sig"_qs, .replacement = u"Best regards"_qs};
        const QList<DictionaryEntry> none;

        // A provider is configured here, but processing stays local, so the shared set is empty.
        QTest::newRow("bare local") << bare << none << std::optional<QString>() << false << true
                                    << QSet<C>{C::application} << QSet<C>{};
        // The tone is present but empty, which counts as no tone.
        QTest::newRow("snippets only do not count")
            << bare << QList<DictionaryEntry>{snippet} << std::optional<QString>(u""_qs) << false << false
            << QSet<C>{C::application} << QSet<C>{};
        QTest::newRow("rich local") << rich << QList<DictionaryEntry>{snippet, vocabulary}
                                    << std::optional<QString>(u"formal"_qs) << false << true
                                    << QSet<C>{C::application, C::windowTitle, C::nearbyText, C::dictionary, C::tone}
                                    << QSet<C>{};
        // Balanced sharing holds back the window title: four categories are captured and three
        // shared.
        QTest::newRow("rich remote, balanced sharing")
            << rich << QList<DictionaryEntry>{vocabulary} << std::optional<QString>() << true << true
            << QSet<C>{C::application, C::windowTitle, C::nearbyText, C::dictionary}
            << QSet<C>{C::application, C::nearbyText, C::dictionary};
        QTest::newRow("remote without provider")
            << rich << none << std::optional<QString>() << true << false
            << QSet<C>{C::application, C::windowTitle, C::nearbyText} << QSet<C>{};
    }
    void receiptsFollowTheTwoStepRule()
    {
        QFETCH(CapturedContext, context);
        QFETCH(QList<DictionaryEntry>, dictionary);
        QFETCH(std::optional<QString>, tone);
        QFETCH(bool, remote);
        QFETCH(bool, withProvider);
        QFETCH(QSet<C>, captured);
        QFETCH(QSet<C>, shared);
        // Stays empty unless the row asks for a provider; otherwise a default configuration is
        // made and just its sharing rules are replaced.
        std::optional<RemoteProviderConfiguration> provider;
        if (withProvider) {
            provider.emplace();
            provider->contextSharing = RemoteContextSharing::balanced();
        }
        const auto receipt = HistoryContextReceipt::forCapture(context, dictionary, tone, remote, provider);
        QCOMPARE(receipt.capturedCategories, captured);
        QCOMPARE(receipt.remoteSharedCategories, shared);
    }

    void wordCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");
        QTest::newRow("empty") << u""_qs << qint64(0);
        QTest::newRow("blanks and punctuation") << u" ，。! \n"_qs << qint64(0);
        QTest::newRow("latin") << u"Hello, world"_qs << qint64(2);
        // Chinese has no blanks between words, so an unbroken stretch counts as one. The comma
        // splits this text into two stretches, and the closing full stop adds none.
        QTest::newRow("chinese stretches") << u"今天天气很好，我们出去走走。"_qs << qint64(2);
        QTest::newRow("combining mark stays in its word") << u"cafe\u0301 ok"_qs << qint64(2);
    }
    void wordCount()
    {
        QFETCH(QString, text);
        QFETCH(qint64, words);
        // Everything but finalText keeps its default, so the expected count must come from that
        // field alone.
        HistoryEntry entry;
        entry.finalText = text;
        QCOMPARE(entry.wordCount(), words);
    }

    void bareFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("recording") << u"0B4F2C6E-1A2B.caf"_qs << true;
        // Leading, doubled and inner dots are fine; it is the exact names "." and ".." that are
        // refused, as they mean folders.
        QTest::newRow("dots inside") << u"..hidden..caf"_qs << true;
        QTest::newRow("empty") << u""_qs << false;
        QTest::newRow("dot") << u"."_qs << false;
        QTest::newRow("dot dot") << u".."_qs << false;
        // A slash anywhere makes the name a path, which could lead out of the folder it is joined
        // to.
        QTest::newRow("folder part") << u"../history.json"_qs << false;
        QTest::newRow("absolute") << u"/etc/passwd"_qs << false;
        // The length is passed because fromUtf16 would otherwise stop at the zero and produce the
        // valid name "a".
        QTest::newRow("nul") << QString::fromUtf16(u"a\0b", 3) << false;
    }
    void bareFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        QCOMPARE(isBareFileName(name), bare);
    }
};

QTEST_GUILESS_MAIN(HistoryEntryTest)
#include "tst_historyentry.moc"
