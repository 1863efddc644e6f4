/*
 * Checks what AI requests cost and how they add up, from a single price lookup to a whole report.
 * A model identifier is looked up in the price table, the price and the instant of the request
 * give a cost, and totals collect records with their optional prices. The report does this for the
 * records inside a window of days and splits the sums by day, feature and model. Instants are
 * mostly built in Beijing time, while the process runs in another zone, so that reliance on the
 * local zone shows up as a failure.
 */
#include "core/intelligence/AIModelPriceTable.h"
#include "core/intelligence/AIModelPricing.h"
#include "core/intelligence/AIUsageStatistics.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <ctime>
#include <limits>

using namespace sovri;

namespace {

// A named zone keeps its own rules, so changing TZ later does not affect it. Beijing is eight
// hours ahead of UTC in December.
const QTimeZone kBeijing(QByteArrayLiteral("Asia/Shanghai"));

// The hour is Beijing wall time: beijing(14, 9, 30) is Monday 01:30 UTC. The day must lie within
// December, since an invalid date would make the instant invalid.
QDateTime beijing(int day, int hour, int minute = 0, int second = 0)
{
    // December 2026: the 14th is a Monday.
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second), kBeijing);
}

// Each call creates a new identifier, so equal arguments still give distinct records. Tokens are
// optional: std::nullopt stands for a request that reported no usage, which is not the same as a
// usage of zero.
AIUsageRecord record(const QDateTime& date, AIUsageFeature feature, const QString& model,
                     std::optional<AITokenUsage> tokens, bool succeeded = true,
                     RemoteProviderKind provider = RemoteProviderKind::deepSeek)
{
    return AIUsageRecord(QUuid::createUuid(), date, feature, provider, model, tokens, 120, succeeded);
}

// The first figure is the price of a million input tokens, so 101 of them cost 0.000101 dollars;
// the breakdown test relies on this.
AIModelPrice usdPrice(const QString& model)
{
    return AIModelPrice(model, AIUsageCurrency::usd, 1.0, 0.5, 2.0);
}

}  // namespace

class AIUsageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without zone data the instants would be invalid and many rows would fail for a
        // misleading reason, so the run stops here with a clear message.
        QVERIFY2(kBeijing.isValid(), "tzdata is missing");
        // The peak rule and the report must not lean on the machine's own zone.
        qputenv("TZ", "America/Los_Angeles");
        // The C library may hold on to the zone it read earlier; this makes it read TZ again. It
        // happens before the data functions run, so the row in local time is built in Los Angeles
        // time.
        tzset();
    }

    void peakHoursAreBeijingTime_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<bool>("peak");
        // The rows probe both sides of each limit: peak runs from 09:00 to 12:00 and from 14:00 to
        // 18:00 on weekdays, with the start included and the end left out.
        QTest::newRow("Mon 08:59:59") << beijing(14, 8, 59, 59) << false;
        QTest::newRow("Mon 09:00:00") << beijing(14, 9) << true;
        QTest::newRow("Wed 11:59:59") << beijing(16, 11, 59, 59) << true;
        QTest::newRow("Wed 12:00:00") << beijing(16, 12) << false;
        QTest::newRow("Wed 13:59:59") << beijing(16, 13, 59, 59) << false;
        QTest::newRow("Thu 14:00:00") << beijing(17, 14) << true;
        QTest::newRow("Fri 17:59:59") << beijing(18, 17, 59, 59) << true;
        QTest::newRow("Fri 18:00:00") << beijing(18, 18) << false;
        QTest::newRow("Sat 10:00") << beijing(19, 10) << false;
        QTest::newRow("Sun 15:00") << beijing(20, 15) << false;
        // Eight hours on, this is 09:30 in Beijing. Read as a plain clock time, 01:30 would fall
        // outside both windows.
        QTest::newRow("Mon 01:30 UTC") << QDateTime(QDate(2026, 12, 14), QTime(1, 30), QTimeZone::utc()) << true;
        // Los Angeles is eight hours behind UTC in December, so 17:30 on Sunday is 01:30 UTC on
        // Monday. Both the hour and the weekday must be taken after conversion, or this would
        // count as a weekend.
        QTest::newRow("Sun 17:30 in Los Angeles is Mon 09:30")
            << QDateTime(QDate(2026, 12, 13), QTime(17, 30), Qt::LocalTime) << true;
        // An instant that cannot be placed counts as peak, so a DeepSeek cost is then taken at the
        // higher rate, not the lower.
        QTest::newRow("invalid instant") << QDateTime() << true;
    }
    void peakHoursAreBeijingTime()
    {
        QFETCH(QDateTime, instant);
        QFETCH(bool, peak);
        QCOMPARE(AIModelPricing::isDeepSeekPeak(instant), peak);
    }

    void costsFollowTheBuiltInTable()
    {
        const AIModelPriceTable table;
        const QDateTime peak = QDateTime(QDate(2026, 12, 14), QTime(1, 30), QTimeZone::utc());
        // A Saturday at 10:00: the hour alone would be peak, the weekday makes it off-peak.
        const QDateTime offPeak = beijing(19, 10);

        // The lookup ignores blanks around the identifier and its case, and returns the table's
        // own spelling.
        const auto pro = table.price(u"  DeepSeek-V4-Pro\n"_qs);
        QVERIFY(pro);
        QCOMPARE(pro->modelIdentifier, u"deepseek-v4-pro"_qs);
        const AITokenUsage big(1'000'000, 100'000, 200'000);
        // Off-peak halves the whole cost, not just one kind of token: 9.96 becomes 4.98, and below
        // 0.005608 becomes 0.002804.
        QCOMPARE(AIModelPricing::cost(*pro, big, peak), 9.96);
        QCOMPARE(AIModelPricing::cost(*pro, big, offPeak), 4.98);

        const auto flash = table.price(u"deepseek-flash"_qs);
        QVERIFY(flash);
        const AITokenUsage small(1000, 500, 200);
        QCOMPARE(AIModelPricing::cost(*flash, small, peak), 0.005608);
        QCOMPARE(AIModelPricing::cost(*flash, small, offPeak), 0.002804);

        // A price built without a sixth argument costs the same at all hours, so the time of day
        // matters only to prices that ask for it.
        const AIModelPrice flat(u"flat"_qs, AIUsageCurrency::usd, 1, 1, 1);
        QCOMPARE(AIModelPricing::cost(flat, small, peak), AIModelPricing::cost(flat, small, offPeak));
        // The sixth argument multiplies the off-peak cost and may exceed 1; with 2.0 the quiet
        // hours cost double.
        const AIModelPrice doubling(u"x"_qs, AIUsageCurrency::usd, 1, 1, 1, 2.0);
        QCOMPARE(AIModelPricing::cost(doubling, small, offPeak), 2 * AIModelPricing::cost(doubling, small, peak));

        QCOMPARE(AIModelPricing::builtIn().size(), 3);
        // The order of the built-in list matters to the tests below, which take entry 0 as the
        // price of deepseek-flash.
        QCOMPARE(AIModelPricing::builtIn().at(1).modelIdentifier, u"deepseek-v4-flash"_qs);
    }

    void overridesComeFirst()
    {
        const AIModelPrice capitals(u"DEEPSEEK-FLASH"_qs, AIUsageCurrency::usd, 1, 1, 1);
        const AIModelPrice later(u"deepseek-Flash"_qs, AIUsageCurrency::usd, 5, 5, 5);
        // Both overrides match deepseek-flash once case is ignored. The first one wins, so the
        // price of 5 is not reached, while builtInPrice() passes over the overrides altogether.
        const AIModelPriceTable table({capitals, later});
        QCOMPARE(table.price(u"deepseek-flash"_qs), capitals);
        QCOMPARE(table.builtInPrice(u"deepseek-flash"_qs), AIModelPricing::builtIn().at(0));

        // Candidates are not trimmed: an override typed with a blank never matches.
        const AIModelPriceTable blank({AIModelPrice(u" deepseek-flash"_qs, AIUsageCurrency::usd, 1, 1, 1)});
        QCOMPARE(blank.price(u"deepseek-flash"_qs), AIModelPricing::builtIn().at(0));
        // The wanted identifier loses its blank before the comparison and the override keeps its
        // own, so even the same text with the same blank falls through to the built-in price.
        QCOMPARE(blank.price(u" deepseek-flash"_qs), AIModelPricing::builtIn().at(0));

        // Canonically equivalent identifiers match.
        const AIModelPriceTable accented({AIModelPrice(u"mod\u00e8le"_qs, AIUsageCurrency::usd, 1, 1, 1)});
        // The override holds one composed letter, the query a capital E followed by a combining
        // accent: six units against seven. Comparing them unit by unit would find no match even
        // with case ignored.
        QVERIFY(accented.price(u"MODE\u0300LE"_qs));
        // An unknown model has no price at all, not a price of zero; this is how the totals can
        // tell unpriced requests from free ones.
        QCOMPARE(table.price(u"gpt-unknown"_qs), std::nullopt);
    }

    void totalsAddRecords()
    {
        const QDateTime when = beijing(16, 10);
        AIUsageTotals failed;
        // A request without usage has nothing to price, so it counts as a request and as a failure
        // but not as unpriced.
        failed.add(record(when, AIUsageFeature::dictate, u"none"_qs, std::nullopt, false), std::nullopt);
        AIUsageTotals expected;
        expected.requests = 1;
        expected.failedRequests = 1;
        QCOMPARE(failed, expected);

        AIUsageTotals zero;
        zero.add(record(when, AIUsageFeature::dictate, u"none"_qs, AITokenUsage(0, 0, 0)), std::nullopt);
        QCOMPARE(zero.unpricedRequests, 0);
        QVERIFY(zero.costs.isEmpty());
        // A price adds its currency even when the cost is 0. An entry in the costs therefore means
        // that a priced request was seen, not that money was spent.
        zero.add(record(when, AIUsageFeature::dictate, u"x"_qs, AITokenUsage(0, 0, 0)), usdPrice(u"x"_qs));
        QCOMPARE(zero.costs, (QMap<AIUsageCurrency, double>{{AIUsageCurrency::usd, 0.0}}));

        AIUsageTotals unpriced;
        // Ten tokens without a price make the request unpriced, yet the tokens still enter the
        // sums.
        unpriced.add(record(when, AIUsageFeature::dictate, u"none"_qs, AITokenUsage(10, 0, 0)), std::nullopt);
        QCOMPARE(unpriced.unpricedRequests, 1);
        QCOMPARE(unpriced.inputTokens, 10);
        QCOMPARE(unpriced.totalTokens(), 10);
    }

    // A damaged ai-usage.json may hold any 64-bit count: the sums stop at the limits.
    void countsFromADamagedDocumentSaturate()
    {
        // Going through the JSON text checks the decoder as well: these counts lie far beyond
        // 2^53, so reading them as doubles would change them.
        const auto decoded = [](const char* tokens) {
            const QByteArray document = QByteArray(R"({"date":"2026-12-16T02:00:00Z","feature":"dictate",)"
                                                   R"("id":"0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB",)"
                                                   R"("latencyMilliseconds":1,"modelIdentifier":"deepseek-flash",)"
                                                   R"("provider":"deepSeek","succeeded":true,"tokens":)")
                                        + tokens + '}';
            return json::decodeDocument<AIUsageRecord>(document);
        };
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        constexpr qint64 least = std::numeric_limits<qint64>::min();
        const AIUsageRecord huge =
            decoded(R"({"cachedInputTokens":-9223372036854775808,"inputTokens":9223372036854775807,)"
                    R"("outputTokens":9223372036854775807})");
        const AIUsageRecord negative =
            decoded(R"({"cachedInputTokens":9223372036854775807,"inputTokens":-9223372036854775808,)"
                    R"("outputTokens":-9223372036854775808})");
        QCOMPARE(huge.tokens->totalTokens(), most);
        QCOMPARE(negative.tokens->totalTokens(), least);

        const QDateTime now = beijing(16, 20);
        // Both entries are the same record with the same identifier and still count twice, so the
        // report does not remove duplicates. 02:00 UTC is 10:00 in Beijing, within the single day
        // asked for.
        const AIUsageReport up = AIUsageStatistics::report({huge, huge}, AIModelPriceTable(), 1, now, kBeijing);
        QCOMPARE(up.totals.requests, 2);
        QCOMPARE(up.totals.inputTokens, most);
        QCOMPARE(up.totals.outputTokens, most);
        QCOMPARE(up.totals.cachedInputTokens, least);
        QCOMPARE(up.totals.totalTokens(), most);
        QVERIFY(std::isfinite(up.totals.costs.value(AIUsageCurrency::cny)));
        QVERIFY(up.totals.costs.value(AIUsageCurrency::cny) > 0);

        // The order matters because each addition stops at the limit: two negative counts stay at
        // the minimum, and adding the maximum gives -1. With the huge record in the middle the sum
        // would end at the minimum instead.
        const AIUsageReport down =
            AIUsageStatistics::report({negative, negative, huge}, AIModelPriceTable(), 1, now, kBeijing);
        QCOMPARE(down.totals.inputTokens, least + most);  // the floor first, then one huge count
        // Input and output each end at -1, so the total is -2.
        QCOMPARE(down.totals.totalTokens(), 2 * (least + most));
        QCOMPARE(down.byModel.size(), 1);
        QVERIFY(std::isfinite(down.totals.costs.value(AIUsageCurrency::cny)));
    }

    void reportWindowCoversWholeDays()
    {
        const QDateTime now = beijing(16, 15);  // a Wednesday
        const AITokenUsage tokens(100, 50, 0);
        // The window runs from midnight six days back up to and including now. The second record
        // is one second too early and the fourth one second too late, although it falls on the
        // same day, which leaves three.
        const QList<AIUsageRecord> records{
            record(beijing(10, 0), AIUsageFeature::dictate, u"deepseek-flash"_qs, tokens),  // the window's start
            record(beijing(10, 0).addSecs(-1), AIUsageFeature::dictate, u"deepseek-flash"_qs, tokens),
            record(now, AIUsageFeature::translate, u"deepseek-flash"_qs, tokens),
            record(now.addSecs(1), AIUsageFeature::translate, u"deepseek-flash"_qs, tokens),  // still today
            record(beijing(16, 9), AIUsageFeature::dictate, u"deepseek-flash"_qs, tokens),
        };
        const AIUsageReport report = AIUsageStatistics::report(records, {}, 7, now, kBeijing);

        QCOMPARE(AIUsageStatistics::rangeStart(7, now, kBeijing), beijing(10, 0));
        QCOMPARE(report.daily.size(), 7);
        QCOMPARE(report.daily.first().day, beijing(10, 0));  // the Thursday before
        QCOMPARE(report.daily.last().day, beijing(16, 0));
        QCOMPARE(report.totals.requests, 3);
        QCOMPARE(report.daily.first().totals.requests, 1);
        QCOMPARE(report.daily.last().totals.requests, 2);
        // Days without records keep their place in the list with empty totals, so a chart over the
        // list has no gaps.
        for (int i = 1; i < 6; ++i) {
            QCOMPARE(report.daily.at(i).totals, AIUsageTotals());
            QCOMPARE(report.daily.at(i).day, beijing(10 + i, 0));
        }
        // Wednesday 09:00 is peak, Wednesday 15:00 peak, Thursday midnight off-peak.
        const double peakCost = AIModelPricing::cost(AIModelPricing::builtIn().at(0), tokens, beijing(16, 9));
        // Two peak requests and one at half price give 2.5 times the peak cost. Pricing them all
        // by the time of the report would give 3 times.
        QCOMPARE(report.totals.costs.value(AIUsageCurrency::cny), peakCost * 2 + peakCost * 0.5);

        // Zero and negative day counts act as one day. Today then holds the records of 09:00 and
        // 15:00.
        for (int days : {0, -3, 1}) {
            const AIUsageReport today = AIUsageStatistics::report(records, {}, days, now, kBeijing);
            QCOMPARE(today.daily.size(), 1);
            QCOMPARE(today.daily.first().day, beijing(16, 0));
            QCOMPARE(today.totals.requests, 2);
            QCOMPARE(today, AIUsageStatistics::report(records, {}, 1, now, kBeijing));
        }
        // Today is one of the thirty days, so the start lies 29 days back, at midnight on 17
        // November.
        QCOMPARE(AIUsageStatistics::rangeStart(30, now, kBeijing), beijing(16, 0).addDays(-29));
    }

    void reportBreaksDownByFeatureModelAndCurrency()
    {
        const QDateTime now = beijing(16, 20);
        // The token counts are chosen for the order of the groups: 200 for deepseek-flash in both
        // spellings, 101 for B-model, 100 for a-model, and 1 for the identifier with the trailing
        // blank.
        const QList<AIUsageRecord> records{
            record(beijing(16, 1), AIUsageFeature::translate, u"DeepSeek-Flash"_qs, AITokenUsage(60, 40, 0)),
            record(beijing(16, 2), AIUsageFeature::dictate, u"deepseek-flash"_qs, AITokenUsage(50, 50, 0), true,
                   RemoteProviderKind::custom),
            record(beijing(16, 3), AIUsageFeature::tonePreview, u"B-model"_qs, AITokenUsage(101, 0, 0)),
            record(beijing(16, 4), AIUsageFeature::connectionTest, u"a-model"_qs, AITokenUsage(50, 50, 0)),
            record(beijing(16, 5), AIUsageFeature::connectionTest, u"B-model"_qs, std::nullopt, false),
            record(beijing(16, 6), AIUsageFeature::dictionaryLearning, u"deepseek-flash "_qs, AITokenUsage(1, 0, 0)),
        };
        const AIModelPriceTable prices({usdPrice(u"b-model"_qs)});
        const AIUsageReport report = AIUsageStatistics::report(records, prices, 1, now, kBeijing);

        QStringList features;
        for (const auto& b : report.byFeature)
            features << json::caseName(b.feature);
        // tonePreview 101; connectionTest, dictate and translate 100 each by raw value; then 1.
        QCOMPARE(features, (QStringList{u"tonePreview"_qs, u"connectionTest"_qs, u"dictate"_qs, u"translate"_qs,
                                        u"dictionaryLearning"_qs}));
        // Entry 1 is connectionTest. Its failed request carries no tokens, so it adds to the
        // failures without disturbing the tie at 100.
        QCOMPARE(report.byFeature.at(1).totals.failedRequests, 1);

        QStringList models;
        for (const auto& b : report.byModel)
            models << b.modelIdentifier;
        QCOMPARE(models, (QStringList{u"DeepSeek-Flash"_qs, u"B-model"_qs, u"a-model"_qs, u"deepseek-flash "_qs}));
        const AIUsageModelBreakdown& flash = report.byModel.first();
        // A group keeps the spelling and provider of its first record here. The second one, from a
        // custom provider and in lower case, joins it because groups go by the identifier with
        // case ignored.
        QCOMPARE(flash.provider, RemoteProviderKind::deepSeek);
        QCOMPARE(flash.totals.requests, 2);
        QCOMPARE(flash.id(), u"deepseek-flash"_qs);
        QCOMPARE(report.byModel.at(1).totals.requests, 2);

        // The trailing blank is priced like the trimmed identifier but forms its own group.
        const AIUsageModelBreakdown& blank = report.byModel.last();
        QVERIFY(blank.totals.costs.contains(AIUsageCurrency::cny));
        QCOMPARE(blank.totals.unpricedRequests, 0);

        // Currencies stay apart; a-model has no price.
        QCOMPARE(report.totals.costs.keys(), (QList{AIUsageCurrency::cny, AIUsageCurrency::usd}));
        // Only the 101 input tokens of B-model are priced in dollars, through an override written
        // in lower case. Its failed request has no tokens and adds nothing.
        QCOMPARE(report.totals.costs.value(AIUsageCurrency::usd), 101.0 / 1e6);
        QCOMPARE(report.totals.unpricedRequests, 1);
        QCOMPARE(report.daily.size(), 1);
        // All the records fall on one day, so the day and the whole report must agree in every
        // figure, costs included.
        QCOMPARE(report.daily.first().totals, report.totals);
        QCOMPARE(report.byModel.at(1).totals.costs.keys(), QList{AIUsageCurrency::usd});
    }

    void equalModelTotalsOrderByIdentifier()
    {
        const QDateTime now = beijing(16, 20);
        const QList<AIUsageRecord> records{
            record(beijing(16, 1), AIUsageFeature::dictate, u"a-model"_qs, AITokenUsage(5, 5, 0)),
            record(beijing(16, 2), AIUsageFeature::dictate, u"B-model"_qs, AITokenUsage(5, 5, 0)),
        };
        const AIUsageReport report = AIUsageStatistics::report(records, {}, 1, now, kBeijing);
        // Both models have 10 tokens, and a-model comes first in the records, so neither size nor
        // arrival puts B-model ahead. The identifiers are compared by character code, where
        // capital B comes before small a; ignoring case would reverse them.
        QCOMPARE(report.byModel.at(0).modelIdentifier, u"B-model"_qs);
        QCOMPARE(report.byModel.at(1).modelIdentifier, u"a-model"_qs);
    }
};

// Nothing here needs a window, so the test runs with a plain core application and works without a
// display.
QTEST_GUILESS_MAIN(AIUsageTest)
#include "tst_aiusage.moc"
