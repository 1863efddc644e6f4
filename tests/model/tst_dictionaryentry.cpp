/*
 * Checks dictionary entries and per-application tone profiles: which entries count as snippets,
 * how a missing replacement is filled in, and how strictly stored JSON is read. Entries are
 * decoded and encoded again and compared byte for byte, which pins key order, date format and the
 * spelling of ids. Broken documents are tested inside a list, so the reported path has to contain
 * the position as well as the key.
 */
#include "core/model/dictionary/AppToneProfile.h"
#include "core/model/dictionary/DictionaryEntry.h"

#include <QTest>

using namespace sovri;

namespace {

// An entry without an application key, which makes it global. The id is written in upper case
// without braces and the times as whole seconds in UTC with a Z; since the output is compared as
// bytes, the encoder has to keep these spellings.
const QByteArray globalEntry =
    R"({"createdAt":"2026-03-01T08:00:00Z","id":"0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB","phrase":"sovri",)"
    R"("replacement":"Sovri","source":"manual","updatedAt":"2026-03-02T09:30:00Z","useCount":0})";

}  // namespace

class DictionaryEntryTest : public QObject {
    Q_OBJECT

private slots:
    // An entry is a snippet when it is manual and its replacement differs from the phrase. The
    // comparison is exact: a change of letter case, or one trailing blank as in "地址 ", is enough.
    // A learned entry is not a snippet even though its texts differ.
    void snippetsAreManualEntriesThatReplace_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<std::optional<QString>>("replacement");
        QTest::addColumn<DictionaryEntrySource>("source");
        QTest::addColumn<bool>("snippet");
        QTest::newRow("no replacement") << "Kubernetes" << std::optional<QString>() << DictionaryEntrySource::manual
                                        << false;
        QTest::newRow("letter case only") << "sovri" << std::optional<QString>(QStringLiteral("Sovri"))
                                          << DictionaryEntrySource::manual << true;
        QTest::newRow("trailing blank") << "地址" << std::optional<QString>(QStringLiteral("地址 "))
                                        << DictionaryEntrySource::manual << true;
        QTest::newRow("learned never") << "在见" << std::optional<QString>(QStringLiteral("再见"))
                                       << DictionaryEntrySource::learned << false;
    }
    void snippetsAreManualEntriesThatReplace()
    {
        QFETCH(QString, phrase);
        QFETCH(std::optional<QString>, replacement);
        QFETCH(DictionaryEntrySource, source);
        QFETCH(bool, snippet);
        // Two initializers are needed because replacement is a plain string in the record. Leaving
        // it out is the only way to see the default, which copies the phrase.
        const DictionaryEntry entry = replacement
            ? DictionaryEntry{.phrase = phrase, .replacement = *replacement, .source = source}
            : DictionaryEntry{.phrase = phrase, .source = source};
        QCOMPARE(entry.replacement, replacement.value_or(phrase));
        QCOMPARE(entry.isSnippet(), snippet);
    }

    void entriesRoundTripByteForByte_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("global") << globalEntry;
        // The use count is 2^53 + 1, which would come back as 9007199254740992 if it passed
        // through a double.
        QTest::newRow("per application, learned")
            << QByteArray(R"({"applicationBundleIdentifier":"org.kde.kate.desktop","createdAt":"2026-03-01T08:00:00Z",)"
                          R"("id":"0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB","phrase":"在见","replacement":"再见",)"
                          R"("source":"learned","updatedAt":"2026-03-01T08:00:00Z","useCount":9007199254740993})");
    }
    void entriesRoundTripByteForByte()
    {
        QFETCH(QByteArray, document);
        QCOMPARE(json::encodeDocument(json::decodeDocument<DictionaryEntry>(document)), document);
    }

    // An explicit null reads like a missing key and is dropped when written, so such a document is
    // normalized to globalEntry and does not come back unchanged.
    void nullBundleReadsAsGlobal()
    {
        const QByteArray stored = QByteArray(globalEntry).replace(R"("createdAt")",
                                                                  R"("applicationBundleIdentifier":null,"createdAt")");
        const auto entry = json::decodeDocument<DictionaryEntry>(stored);
        QVERIFY(!entry.applicationBundleIdentifier);
        QCOMPARE(json::encodeDocument(entry), globalEntry);
    }

    void entryDecodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        // The search text includes the comma before the key, because useCount comes last and a
        // leftover comma would make the JSON itself invalid. The row would then fail for a
        // different reason.
        QTest::newRow("no useCount") << QByteArray(globalEntry).replace(R"(,"useCount":0)", "") << "[0].useCount";
        QTest::newRow("unknown source") << QByteArray(globalEntry).replace("manual", "imported") << "[0].source";
        QTest::newRow("no replacement") << QByteArray(globalEntry).replace(R"("replacement":"Sovri",)", "")
                                        << "[0].replacement";
        QTest::newRow("malformed id")
            << QByteArray(globalEntry).replace("0B4F2C6E", "ZZZZZZZZ") << "[0].id";
    }
    void entryDecodingIsStrict()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        // One bad entry fails the whole dictionary document.
        const QByteArray list = "[" + document + "," + globalEntry + "]";
        try {
            json::decodeDocument<QList<DictionaryEntry>>(list);
            QFAIL("decoding should fail");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void entriesCompareEveryField()
    {
        const auto entry = json::decodeDocument<DictionaryEntry>(globalEntry);
        DictionaryEntry used = entry;
        // One more use makes the copies unequal while the id stays the same, so finding an entry
        // again after use has to go by id and not by equality.
        used.useCount += 1;
        QVERIFY(used != entry);
        QCOMPARE(used.id, entry.id);
    }

    void toneProfiles()
    {
        const QByteArray stored =
            R"({"applicationName":"Kate","bundleIdentifier":"org.kde.kate.desktop","enabled":false,"instruction":"正式一点"})";
        const auto profile = json::decodeDocument<AppToneProfile>(stored);
        QCOMPARE(json::encodeDocument(profile), stored);
        AppToneProfile enabled = profile;
        enabled.enabled = true;
        QVERIFY(enabled != profile);
        // Switching a profile on or off does not change its identity, though it does change
        // equality.
        QCOMPARE(enabled.id(), profile.id());
        // The enabled flag has no default on input; a profile stored without it is refused rather
        // than taken as on or off.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<AppToneProfile>(
                                                           QByteArray(stored).replace(R"("enabled":false,)", "")));
    }
};

QTEST_GUILESS_MAIN(DictionaryEntryTest)
#include "tst_dictionaryentry.moc"
