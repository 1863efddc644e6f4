/*
 * Checks the numeric rules and the JSON form of AI usage records and model prices. Values built
 * through constructors have bad numbers clamped, while values decoded from JSON keep what was
 * stored, so encoding them again must give back the same bytes. Strictness tests then break a
 * valid document in one place at a time and expect a decoding error, apart from the few variations
 * that are tolerated. The record tests share one sample document, and each edit is made on a copy
 * of it.
 */
#include "core/model/ai/AIModelPrice.h"
#include "core/model/ai/AIUsageRecord.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace sovri;

namespace {

// Keys are in alphabetical order without whitespace because the round trip compares raw bytes. The
// strictness rows search for exact fragments of this text, and a replace that finds nothing
// silently leaves the document valid, so change both together.
const QByteArray recordWithTokens =
    R"({"date":"2026-06-30T02:00:00Z","feature":"dictionaryLearning","id":"0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB",)"
    R"("latencyMilliseconds":845,"modelIdentifier":"deepseek-flash","provider":"deepSeek","succeeded":true,)"
    R"("tokens":{"cachedInputTokens":200,"inputTokens":1000,"outputTokens":500}})";

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class AIUsageTest : public QObject {
    Q_OBJECT

private slots:
    void tokenUsageConstructionClamps_data()
    {
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<qint64>("cached");
        QTest::addColumn<qint64>("storedInput");
        QTest::addColumn<qint64>("storedOutput");
        QTest::addColumn<qint64>("storedCached");
        // The cached count is limited to the stored input, so 150 cached of 100 input becomes 100,
        // and the output of -5 becomes 0. The LL suffixes matter because Qt Test checks each
        // value's type against its qint64 column at run time.
        QTest::newRow("cached above input") << 100LL << -5LL << 150LL << 100LL << 0LL << 100LL;
        // The limit for cached is the input after clamping: -3 becomes 0, which pulls cached from
        // 2 down to 0.
        QTest::newRow("negative input") << -3LL << 10LL << 2LL << 0LL << 10LL << 0LL;
        QTest::newRow("negative cached") << 10LL << 1LL << -1LL << 10LL << 1LL << 0LL;
        QTest::newRow("unchanged") << 10LL << 4LL << 6LL << 10LL << 4LL << 6LL;
    }
    void tokenUsageConstructionClamps()
    {
        QFETCH(qint64, input);
        QFETCH(qint64, output);
        QFETCH(qint64, cached);
        QFETCH(qint64, storedInput);
        QFETCH(qint64, storedOutput);
        QFETCH(qint64, storedCached);
        const AITokenUsage usage(input, output, cached);
        QCOMPARE(usage.inputTokens, storedInput);
        QCOMPARE(usage.outputTokens, storedOutput);
        QCOMPARE(usage.cachedInputTokens, storedCached);
        // Cached tokens are a part of the input, so adding them to the total would count them
        // twice.
        QCOMPARE(usage.totalTokens(), usage.inputTokens + usage.outputTokens);
    }

    void recordsRoundTripByteForByte_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("with tokens") << recordWithTokens;
        // A record without tokens omits the key rather than writing null, and an empty model
        // identifier is still written.
        QTest::newRow("without tokens, failed")
            << QByteArray(R"({"date":"2026-01-01T00:00:00Z","feature":"connectionTest",)"
                          R"("id":"0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB","latencyMilliseconds":0,)"
                          R"("modelIdentifier":"","provider":"custom","succeeded":false})");
        // Decoding bypasses the constructor's clamping, so input -1 with 9 cached survives. The
        // output count is 2^53 + 1, which a double would round to 9007199254740992, so the count
        // must stay an integer throughout. The slash in the identifier must come out unescaped.
        QTest::newRow("negative counts stay as stored")
            << QByteArray(R"({"date":"2026-01-01T00:00:00Z","feature":"tonePreview",)"
                          R"("id":"0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB","latencyMilliseconds":-5,)"
                          R"("modelIdentifier":"gpt/4","provider":"openAI","succeeded":true,)"
                          R"("tokens":{"cachedInputTokens":9,"inputTokens":-1,"outputTokens":9007199254740993}})");
    }
    void recordsRoundTripByteForByte()
    {
        QFETCH(QByteArray, document);
        QCOMPARE(json::encodeDocument(json::decodeDocument<AIUsageRecord>(document)), document);
    }

    void recordFieldsAndConstruction()
    {
        const auto record = json::decodeDocument<AIUsageRecord>(recordWithTokens);
        QCOMPARE(record.date, QDateTime(QDate(2026, 6, 30), QTime(2, 0), Qt::UTC));
        QCOMPARE(record.feature, AIUsageFeature::dictionaryLearning);
        // The constructor takes input, output, cached, which differs from the key order in the
        // JSON.
        QCOMPARE(record.tokens, AITokenUsage(1000, 500, 200));
        QCOMPARE(AIUsageRecord::retentionDays, 90);

        // Unlike decoding, construction raises the latency of -5 to 0.
        const AIUsageRecord built(record.id, record.date, AIUsageFeature::dictate, RemoteProviderKind::deepSeek,
                                  QStringLiteral("m"), std::nullopt, -5, true);
        QCOMPARE(built.latencyMilliseconds, qint64(0));
        QVERIFY(!json::encode(built).toObject().contains(QStringLiteral("tokens")));
        // Adding or removing a feature changes this count, so it must be updated here as well.
        QCOMPARE(json::allCases<AIUsageFeature>().size(), 5);
    }

    void recordDecodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("null tokens read as absent") << QByteArray(recordWithTokens).replace(
            R"({"cachedInputTokens":200,"inputTokens":1000,"outputTokens":500})", "null") << true;
        QTest::newRow("unlisted key ignored") << QByteArray(recordWithTokens).replace(R"("succeeded")", R"("extra":1,"succeeded")") << true;
        QTest::newRow("no succeeded") << QByteArray(recordWithTokens).replace(R"("succeeded":true,)", "") << false;
        QTest::newRow("feature polish") << QByteArray(recordWithTokens).replace("dictionaryLearning", "polish") << false;
        // The replace is case-sensitive, so it changes the provider and leaves the model
        // identifier "deepseek-flash" alone.
        QTest::newRow("provider in capitals") << QByteArray(recordWithTokens).replace("deepSeek", "DeepSeek") << false;
        QTest::newRow("date with fraction") << QByteArray(recordWithTokens).replace("02:00:00Z", "02:00:00.5Z") << false;
        QTest::newRow("latency as fraction") << QByteArray(recordWithTokens).replace("845", "845.5") << false;
        QTest::newRow("tokens missing a count") << QByteArray(recordWithTokens).replace(R"("cachedInputTokens":200,)", "") << false;
    }
    void recordDecodingIsStrict()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, accepted);
        if (accepted) {
            const auto record = json::decodeDocument<AIUsageRecord>(document);
            // Only the null row has a value to check; for the other accepted row, decoding without
            // an exception is the whole test.
            if (document.contains("\"tokens\":null"))
                QVERIFY(!record.tokens);
        } else {
            QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<AIUsageRecord>(document));
        }
    }

    void priceConstructionRaisesBadPricesToZero()
    {
        // NaN needs its own handling because comparing it with zero is false, so a plain "less
        // than zero" test would let it through. The factor of 2.0 is kept, so it is not capped at
        // 1.
        const AIModelPrice price(QStringLiteral(" DeepSeek-V4-Pro"), AIUsageCurrency::usd, -1,
                                 std::numeric_limits<double>::quiet_NaN(), std::nan(""), 2.0);
        QCOMPARE(price.inputPerMillion, 0.0);
        QCOMPARE(price.cachedInputPerMillion, 0.0);
        QCOMPARE(price.outputPerMillion, 0.0);
        QCOMPARE(price.offPeakFactor, 2.0);
        QCOMPARE(price.modelIdentifier, QStringLiteral(" DeepSeek-V4-Pro"));
        // The id is the identifier in lower case with its leading space kept, so nothing is
        // trimmed.
        QCOMPARE(price.id(), QStringLiteral(" deepseek-v4-pro"));
        QCOMPARE(symbol(AIUsageCurrency::cny), QStringLiteral("¥"));
        QCOMPARE(symbol(AIUsageCurrency::usd), QStringLiteral("$"));
        // Equality compares the identifier as stored, not its id.
        AIModelPrice lower = price;
        // Lowercasing an id again changes nothing, so two prices that are unequal still share one
        // id.
        lower.modelIdentifier = lower.id();
        QVERIFY(lower != price);
        QCOMPARE(lower.id(), price.id());
    }

    void pricesRoundTripByteForByte_data()
    {
        QTest::addColumn<QByteArray>("document");
        // Whole prices are written without a decimal point: 2 must not become 2.0.
        QTest::newRow("with factor")
            << QByteArray(R"({"cachedInputPerMillion":0.04,"currency":"cny","inputPerMillion":2,)"
                          R"("modelIdentifier":"deepseek-flash","offPeakFactor":0.5,"outputPerMillion":8})");
        // An absent factor leaves its key out, and -1.25 is kept although the constructor would
        // raise a negative price to 0.
        QTest::newRow("without factor, negative kept")
            << QByteArray(R"({"cachedInputPerMillion":0,"currency":"usd","inputPerMillion":-1.25,)"
                          R"("modelIdentifier":"gpt-5","outputPerMillion":10})");
    }
    void pricesRoundTripByteForByte()
    {
        QFETCH(QByteArray, document);
        QCOMPARE(json::encodeDocument(json::decodeDocument<AIModelPrice>(document)), document);
    }

    void priceDecodingIsStrict()
    {
        // A null factor reads as absent. Each case below edits a fresh copy, so this document
        // stays valid for the next one.
        const QByteArray good = R"({"cachedInputPerMillion":0,"currency":"usd","inputPerMillion":1,)"
                                R"("modelIdentifier":"m","offPeakFactor":null,"outputPerMillion":1})";
        QVERIFY(!json::decodeDocument<AIModelPrice>(good).offPeakFactor);
        QVERIFY_THROWS_EXCEPTION(json::DecodingError,
                                 json::decodeDocument<AIModelPrice>(QByteArray(good).replace("usd", "eur")));
        // Renaming the key makes a required price missing; the unknown key "x" does not stand in
        // for it.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<AIModelPrice>(
                                                           QByteArray(good).replace(R"("outputPerMillion":1)", R"("x":1)")));
        // A number given as a string is rejected, not converted.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<AIModelPrice>(
                                                           QByteArray(good).replace(R"("inputPerMillion":1)", R"("inputPerMillion":"1")")));
        // A non-finite factor cannot be written.
        AIModelPrice price = json::decodeDocument<AIModelPrice>(good);
        price.offPeakFactor = std::numeric_limits<double>::infinity();
        // JSON has no notation for infinity. Writing null instead would read back as no factor at
        // all, so encoding has to throw.
        QVERIFY_THROWS_EXCEPTION(json::EncodingError, json::encodeDocument(price));
    }
};

// Runs without a GUI application, so no display is needed. The moc output is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(AIUsageTest)
#include "tst_aiusage.moc"
