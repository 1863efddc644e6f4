// The usage tab's texts: costs, token counts and breakdown rows, in Chinese, English and German.
#include "app/presentation/UsageFormat.h"

#include <QTest>

using namespace sovri;

using Costs = QMap<AIUsageCurrency, double>;
// The macro needs the alias: written out, the comma in the QMap type would split it into two macro
// arguments.
Q_DECLARE_METATYPE(Costs)

class UsageFormatTest : public QObject {
    Q_OBJECT

private slots:
    void cost_data()
    {
        QTest::addColumn<Costs>("costs");
        QTest::addColumn<QString>("text");
        // No cost at all gives a dash, unlike a known cost of zero, which gives ¥0.00 below.
        QTest::newRow("empty") << Costs{} << QStringLiteral("—");
        QTest::newRow("1.5") << Costs{{AIUsageCurrency::cny, 1.5}} << QStringLiteral("¥1.50");
        QTest::newRow("0.004") << Costs{{AIUsageCurrency::cny, 0.004}} << QStringLiteral("¥0.0040");
        // The number of decimals is chosen before rounding. 0.00999 is under 0.01 and gets four,
        // which round to 0.0100, while 0.01 itself gets two.
        QTest::newRow("0.00999") << Costs{{AIUsageCurrency::cny, 0.00999}} << QStringLiteral("¥0.0100");
        QTest::newRow("0.00004") << Costs{{AIUsageCurrency::cny, 0.00004}} << QStringLiteral("¥0.0000");
        QTest::newRow("0.01") << Costs{{AIUsageCurrency::cny, 0.01}} << QStringLiteral("¥0.01");
        // Zero is exempt from the four decimals used for tiny amounts.
        QTest::newRow("zero") << Costs{{AIUsageCurrency::cny, 0}} << QStringLiteral("¥0.00");
        // QMap keeps its entries sorted by key, so the order written here has no effect on the
        // text. Each amount is rounded by itself, 0.012 to 0.01.
        QTest::newRow("both") << Costs{{AIUsageCurrency::usd, 0.5}, {AIUsageCurrency::cny, 0.012}}
                              << QStringLiteral("¥0.01 + $0.50");
        QTest::newRow("no grouping") << Costs{{AIUsageCurrency::cny, 1234.567}} << QStringLiteral("¥1234.57");
        // The sign follows the currency symbol. Although -0.5 is less than 0.01, it keeps two
        // decimals, so the tiny-amount rule must not catch negative amounts of this size.
        QTest::newRow("negative") << Costs{{AIUsageCurrency::cny, -0.5}} << QStringLiteral("¥-0.50");
        // Exact binary ties keep the even digit, as printf does.
        QTest::newRow("tie 1.125") << Costs{{AIUsageCurrency::cny, 1.125}} << QStringLiteral("¥1.12");
        QTest::newRow("tie 1.375") << Costs{{AIUsageCurrency::usd, 1.375}} << QStringLiteral("$1.38");
        QTest::newRow("tie -0.625") << Costs{{AIUsageCurrency::cny, -0.625}} << QStringLiteral("¥-0.62");
        // 1.005 is stored a little below it.
        QTest::newRow("1.005") << Costs{{AIUsageCurrency::cny, 1.005}} << QStringLiteral("¥1.00");
    }

    void cost()
    {
        QFETCH(Costs, costs);
        QFETCH(QString, text);
        // One expected text serves all three locales, so a cost must not pick up the German
        // decimal comma.
        for (const char* name : {"zh_CN", "en_US", "de_DE"})
            QCOMPARE(UsageFormat{QLocale(QString::fromLatin1(name))}.cost(costs), text);
    }

    void tokens_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0");
        // Below 10000 the full count is shown with the locale's own grouping, hence the dot in
        // German.
        QTest::newRow("9999") << qint64(9999) << QStringLiteral("9,999") << QStringLiteral("9,999") << QStringLiteral("9.999");
        // From 10000 on the count is shortened. Chinese divides by 10000, the others by 1000, and
        // the German text keeps a decimal point.
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("1.0 万") << QStringLiteral("10.0K") << QStringLiteral("10.0K");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("1.2 万") << QStringLiteral("12.3K") << QStringLiteral("12.3K");
        // The unit is picked from the count, not from the rounded value: 999.999 rounds to 1000.0
        // but stays in K. M starts at exactly 1000000.
        QTest::newRow("999999") << qint64(999999) << QStringLiteral("100.0 万") << QStringLiteral("1000.0K")
                                << QStringLiteral("1000.0K");
        QTest::newRow("1000000") << qint64(1000000) << QStringLiteral("100.0 万") << QStringLiteral("1.0M")
                                 << QStringLiteral("1.0M");
        QTest::newRow("1500000") << qint64(1500000) << QStringLiteral("150.0 万") << QStringLiteral("1.5M")
                                 << QStringLiteral("1.5M");
        // Exact binary ties keep the even digit, as printf does.
        QTest::newRow("12500") << qint64(12500) << QStringLiteral("1.2 万") << QStringLiteral("12.5K")
                               << QStringLiteral("12.5K");
        // 10.25 is a tie and goes to the even 10.2, whereas the Chinese 1.025 is no tie at one
        // decimal and simply rounds to 1.0.
        QTest::newRow("10250") << qint64(10250) << QStringLiteral("1.0 万") << QStringLiteral("10.2K")
                               << QStringLiteral("10.2K");
        QTest::newRow("11250") << qint64(11250) << QStringLiteral("1.1 万") << QStringLiteral("11.2K")
                               << QStringLiteral("11.2K");
        QTest::newRow("1250000") << qint64(1250000) << QStringLiteral("125.0 万") << QStringLiteral("1.2M")
                                 << QStringLiteral("1.2M");
        // The tie that goes up: 1.75 lies between 1.7 and 1.8, and 8 is the even digit.
        QTest::newRow("1750000") << qint64(1750000) << QStringLiteral("175.0 万") << QStringLiteral("1.8M")
                                 << QStringLiteral("1.8M");
        // Shortened values are not grouped: 12345.6789 becomes 12345.7 without a separator.
        QTest::newRow("123456789") << qint64(123456789) << QStringLiteral("12345.7 万") << QStringLiteral("123.5M")
                                   << QStringLiteral("123.5M");
    }

    void tokens()
    {
        QFETCH(qint64, count);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(UsageFormat{QLocale(QStringLiteral("zh_CN"))}.tokens(count), chinese);
        // Sharing the Chinese column with zh_CN shows that the unit follows the language and not
        // the territory.
        QCOMPARE(UsageFormat{QLocale(QStringLiteral("zh_TW"))}.tokens(count), chinese);
        QCOMPARE(UsageFormat{QLocale(QStringLiteral("en_US"))}.tokens(count), english);
        QCOMPARE(UsageFormat{QLocale(QStringLiteral("de_DE"))}.tokens(count), german);
    }

    void summary_data()
    {
        QTest::addColumn<Costs>("costs");
        QTest::addColumn<qint64>("unpriced");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        const Costs priced{{AIUsageCurrency::cny, 0.02}};
        QTest::newRow("priced") << priced << qint64(0) << QString() << QStringLiteral("1,500 · ¥0.02");
        // The label appears only when there is no cost and at least one request is unpriced. Drop
        // either the label or the unpriced requests, as the next two rows do, and the dash
        // returns.
        QTest::newRow("unpriced with label") << Costs{} << qint64(2) << QStringLiteral("未设价格")
                                             << QStringLiteral("1,500 · 未设价格");
        QTest::newRow("unpriced without label") << Costs{} << qint64(2) << QString() << QStringLiteral("1,500 · —");
        QTest::newRow("none unpriced") << Costs{} << qint64(0) << QStringLiteral("未设价格") << QStringLiteral("1,500 · —");
        // A known cost wins over the label, even though one request has no price.
        QTest::newRow("priced and unpriced") << priced << qint64(1) << QStringLiteral("未设价格")
                                             << QStringLiteral("1,500 · ¥0.02");
    }

    void summary()
    {
        QFETCH(Costs, costs);
        QFETCH(qint64, unpriced);
        QFETCH(QString, label);
        QFETCH(QString, text);
        AIUsageTotals totals;
        totals.inputTokens = 1200;
        totals.outputTokens = 300;
        // Cached tokens are not added on top: 1200 + 300 gives the expected 1,500, where including
        // these 200 would give 1,700.
        totals.cachedInputTokens = 200;
        totals.costs = costs;
        totals.unpricedRequests = unpriced;
        // An empty label column is passed as nullopt, so the rows test a missing label rather than
        // an empty one.
        QCOMPARE(UsageFormat{QLocale(QStringLiteral("zh_CN"))}.summary(
                     totals, label.isEmpty() ? std::nullopt : std::optional(label)),
                 text);
    }
};

QTEST_GUILESS_MAIN(UsageFormatTest)
#include "tst_usageformat.moc"
