// The usage tab's report and the price editor over a fixture session: bars and their labels, a
// saved price that re-prices without a read, a failing clear that keeps the records, and prices
// in the system's number format.
#include "tests/support/Settle.h"
#include "tests/support/session/SessionTwins.h"

#include "app/SovriApplication.h"
#include "app/presentation/UsageFormat.h"
#include "app/session/AppSession.h"
#include "app/settings/ModelPriceEditorModel.h"
#include "app/settings/UsageReportModel.h"
#include "app/updates/AppUpdateController.h"
#include "core/contracts/AIUsageRepository.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace sovri;

namespace {

// Records in memory; reads are counted and clearing may be made to fail.
class CountingUsageRepository final : public AIUsageRepository {
public:
    // Public, so a test can replace the whole list after the app is built. The app holds the same
    // object, and its next read sees the change.
    QList<AIUsageRecord> stored;
    // Counts calls of records(), not of append() or deleteAll(). savedPriceReprices compares it
    // before and after a save to prove that nothing was fetched again.
    int reads = 0;
    // May be switched at any time; it is looked at when deleteAll() runs.
    bool failsToClear = false;

    QCoro::Task<> append(AIUsageRecord record) override
    {
        stored.append(std::move(record));
        co_return;
    }
    // Filters a snapshot of the stored records. The result keeps the order of `stored`, which need
    // not be the order of the dates.
    QCoro::Task<QList<AIUsageRecord>> records(QDateTime since) override
    {
        ++reads;
        QList<AIUsageRecord> result;
        for (const AIUsageRecord& record : stored) {
            // The bound is inclusive: a record dated exactly `since` belongs to the range.
            if (record.date >= since)
                result.append(record);
        }
        co_return result;
    }
    QCoro::Task<> deleteAll() override
    {
        // Thrown before the list is touched, so a failed clear leaves each record in place. The
        // exception reaches whoever awaits the task.
        if (failsToClear)
            throw std::runtime_error("read-only store");
        stored.clear();
        co_return;
    }
};

// Builds a record in which only the date, model, token counts and success vary. A fresh UUID keeps
// two records with equal values distinct.
AIUsageRecord record(const QDateTime& date, const QString& model, qint64 input, qint64 output, bool succeeded = true)
{
    return AIUsageRecord(QUuid::createUuid(), date, AIUsageFeature::dictate, RemoteProviderKind::deepSeek, model,
                         AITokenUsage(input, output, 0), 100, succeeded);
}

}  // namespace

// Each test function, and each row of a data-driven one, runs between its own init() and
// cleanup(). A price saved or a store emptied by one test is therefore not what the next one
// starts from. The tests set up a report or an editor on the session and compare what it shows
// with the three records from init().
class UsageTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionTwins> m_twins;
    // Shared with the app through its dependencies. The test keeps this pointer to swap records,
    // read the counter and switch the failure on.
    std::shared_ptr<CountingUsageRepository> m_usage;
    std::unique_ptr<AppUpdateController> m_updates;
    // Built from the twins' dependencies and a reference to *m_updates, so it is declared after
    // them and goes before them, both in cleanup() and on destruction.
    std::unique_ptr<SovriApp> m_app;

    // Usable between init() and cleanup() only, since m_app is null outside them.
    AppSession& session() const { return m_app->session(); }

private slots:
    void init()
    {
        // A default-constructed environment is empty, so settings of the machine running the test
        // don't leak in. The language set below is what the expected Chinese texts rest on.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"), QStringLiteral("zh-Hans"));
        m_twins = std::make_unique<SessionTwins>();
        m_usage = std::make_shared<CountingUsageRepository>();
        AppDependencies dependencies = m_twins->dependencies();
        // Must be replaced before SovriApp is constructed, because the dependencies are handed
        // over there.
        dependencies.aiUsage = m_usage;
        m_updates = std::make_unique<AppUpdateController>(AppUpdateController::Configuration{});
        m_app = std::make_unique<SovriApp>(dependencies, environment, *m_updates);
        // The records are dated by the session's own clock, the one bars() also takes today's date
        // from. A week holds the first two, 1,500,000 tokens in 2 requests. The third is 12 days
        // old and failed, so it shows up in the month alone.
        const QDateTime now = m_app->session().clock().now();
        // Models without a built-in price, whose off-peak hours would move the costs with the clock.
        m_usage->stored = {record(now, QStringLiteral("other-model"), 1'000'000, 0),
                           record(now.addDays(-3), QStringLiteral("other-model"), 500'000, 0),
                           record(now.addDays(-12), QStringLiteral("my-model"), 40'000, 2'000, false)};
    }

    void cleanup()
    {
        m_app.reset();
        m_updates.reset();
        m_twins.reset();
        settlePostedEvents();
    }

    // `labelled` lists the indexes of the bars that carry a label. A month labels each fifth bar
    // from the oldest: 0, 5, up to 25. Today's bar, index 29, stays without one.
    void bars_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QList<int>>("labelled");
        QTest::newRow("week") << QStringLiteral("week") << 7 << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("month") << QStringLiteral("month") << 30 << QList<int>{0, 5, 10, 15, 20, 25};
        QTest::newRow("day") << QStringLiteral("day") << 1 << QList<int>{0};
    }

    void bars()
    {
        QFETCH(QString, range);
        QFETCH(int, bars);
        QFETCH(QList<int>, labelled);
        UsageReportModel report;
        // Set before the session, so that the load awaited below is already the one for this
        // range.
        report.setRange(range);
        report.setSession(&session());
        // Loading is asynchronous: the macro runs the event loop until the report is filled or its
        // timeout fails the test.
        QTRY_VERIFY(report.hasLoaded());
        const QVariantList shown = report.bars();
        QCOMPARE(shown.size(), bars);
        QList<int> withLabel;
        for (int i = 0; i < shown.size(); ++i) {
            if (!shown[i].toMap().value(QStringLiteral("label")).toString().isEmpty())
                withLabel << i;
        }
        QCOMPARE(withLabel, labelled);
        // Today's bar is the last; the day label is month/day.
        const QDate today = session().clock().now().toTimeZone(session().clock().timeZone()).date();
        // Holds for each range, because the record from three days ago falls into another bar or
        // outside the range.
        QCOMPARE(shown.back().toMap().value(QStringLiteral("tokens")).toLongLong(), 1'000'000);
        // The first bar lies bars - 1 days before today: for a week today + (1 - 7), six days ago,
        // and for a day today itself. Neither number is padded, so the third of January reads 1/3.
        QCOMPARE(shown.front().toMap().value(QStringLiteral("label")).toString(),
                 QStringLiteral("%1/%2").arg(today.addDays(1 - bars).month()).arg(today.addDays(1 - bars).day()));
        // 1,000,000 at most: marks every 200,000 up to 1,000,000.
        const QVariantList marks = report.axisMarks();
        // Six marks, because the zero line counts as one: 0, 200,000, 400,000, 600,000, 800,000
        // and 1,000,000.
        QCOMPARE(marks.size(), 6);
        // The Chinese unit stands for 10,000, so 1,000,000 tokens are 100.0 of them.
        QCOMPARE(marks.back().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("100.0 万"));
    }

    // The rows up to 1000001 follow one rule: the smallest step of 1, 2 or 5 times a power of ten
    // with which five steps reach the top. For 11, five steps of 2 end at 10, so the step is 5.
    // For 1000001, five steps of 200,000 fall one short, so it is 500,000.
    void axisSteps_data()
    {
        QTest::addColumn<qint64>("top");
        QTest::addColumn<qint64>("step");
        QTest::newRow("nothing") << qint64(0) << qint64(1);
        QTest::newRow("3") << qint64(3) << qint64(1);
        QTest::newRow("7") << qint64(7) << qint64(2);
        QTest::newRow("11") << qint64(11) << qint64(5);
        QTest::newRow("26") << qint64(26) << qint64(10);
        QTest::newRow("1000000") << qint64(1000000) << qint64(200000);
        QTest::newRow("1000001") << qint64(1000001) << qint64(500000);
        // Near the largest count the top mark must still be a count.
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        QTest::newRow("4e18") << qint64(4'000'000'000'000'000'000) << qint64(1'000'000'000'000'000'000);
        // A step of 2e18 would need five steps and end at 1e19, past the largest qint64 of about
        // 9.22e18. The step is then the top itself, which leaves two marks, 0 and the top.
        QTest::newRow("9e18") << qint64(9'000'000'000'000'000'000) << qint64(9'000'000'000'000'000'000);
        QTest::newRow("saturated") << largest << largest;
        QTest::newRow("saturated less 1") << largest - 1 << largest - 1;
    }

    void axisSteps()
    {
        QFETCH(qint64, top);
        QFETCH(qint64, step);
        QCOMPARE(UsageReportModel::axisStep(top), step);
    }

    // A day whose tokens saturated: the marks rise from 0 to the top, the bar reaches it.
    void aSaturatedDayDrawsItsChart()
    {
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        // Input plus output is one more than a qint64 can hold. The day's total has to stop at the
        // maximum instead of wrapping to a negative number.
        m_usage->stored = {record(session().clock().now(), QStringLiteral("other-model"), largest, 1)};
        UsageReportModel report;
        report.setRange(QStringLiteral("week"));
        report.setSession(&session());
        QTRY_VERIFY(report.hasLoaded());
        const QVariantList marks = report.axisMarks();
        // Guards front() and back() below: QVERIFY leaves the test when it fails, so neither is
        // called on an empty list.
        QVERIFY(marks.size() >= 2);
        QCOMPARE(marks.front().toMap().value(QStringLiteral("fraction")).toDouble(), 0.0);
        QCOMPARE(marks.back().toMap().value(QStringLiteral("fraction")).toDouble(), 1.0);
        // Compared with the formatter's own output, so this checks that the mark stands for the
        // largest count, not how such a count is written.
        QCOMPARE(marks.back().toMap().value(QStringLiteral("label")).toString(), UsageFormat{QLocale(QStringLiteral("zh_CN"))}.tokens(largest));
        const QVariantList bars = report.bars();
        QCOMPARE(bars.back().toMap().value(QStringLiteral("tokens")).toLongLong(), largest);
        QCOMPARE(bars.back().toMap().value(QStringLiteral("fraction")).toDouble(), 1.0);
    }

    // A saved price re-prices what is shown at once, without reading again.
    void savedPriceReprices()
    {
        UsageReportModel report;
        report.setSession(&session());
        QTRY_VERIFY(report.hasLoaded());
        // No price is known for the model yet, so the cost is a dash and not zero.
        QCOMPARE(report.costText(), QStringLiteral("—"));
        const int reads = m_usage->reads;
        ModelPriceEditorModel editor;
        editor.setSession(&session());
        // Spelled with capitals on purpose: the price has to match the records' "other-model"
        // without regard to case.
        editor.setModelIdentifier(QStringLiteral("Other-Model"));
        editor.load();
        // A model without any price opens at zero in yuan.
        QCOMPARE(editor.property("input").toDouble(), 0.0);
        QCOMPARE(editor.currency(), QStringLiteral("cny"));
        editor.setProperty("input", 10.0);
        editor.save();
        // The two records of the default range hold 1,000,000 and 500,000 input tokens. At 10 per
        // million that is 10 + 5 = 15.00.
        QCOMPARE(report.costText(), QStringLiteral("¥15.00"));
        QCOMPARE(m_usage->reads, reads);
        // Stored as opened; without a built-in price there is no default to go back to.
        QCOMPARE(session().preferences().modelPrices.size(), 1);
        QCOMPARE(session().preferences().modelPrices.front().modelIdentifier, QStringLiteral("Other-Model"));
        QVERIFY(!editor.canRestoreDefault());
        // Changing the currency keeps the number: the 10 per million becomes dollars without
        // conversion, so the total stays 15.00.
        editor.setCurrency(QStringLiteral("usd"));
        editor.save();
        QCOMPARE(report.costText(), QStringLiteral("$15.00"));
    }

    // A built-in price opens as it is; once saved over, the default can be restored.
    void restoreDefault()
    {
        ModelPriceEditorModel editor;
        editor.setSession(&session());
        editor.setModelIdentifier(QStringLiteral("DeepSeek-Flash"));
        editor.load();
        QCOMPARE(editor.property("input").toDouble(), 2.0);
        QVERIFY(!editor.canRestoreDefault());
        // Saving without an edit still creates an override, which is what makes a restore
        // possible.
        editor.save();
        QVERIFY(editor.canRestoreDefault());
        // The editor was never given this factor. It has to be carried over from the built-in
        // price, or saving would silently lose the off-peak rate.
        QCOMPARE(session().preferences().modelPrices.front().offPeakFactor, std::optional<double>(0.5));
        editor.restoreDefault();
        QVERIFY(session().preferences().modelPrices.isEmpty());
    }

    // An identifier with blanks is stored trimmed, so that its price applies and can be removed.
    void overrideWithBlanks()
    {
        ModelPriceEditorModel editor;
        editor.setSession(&session());
        editor.setModelIdentifier(QStringLiteral(" my-model "));
        editor.load();
        QVERIFY(!editor.canRestoreDefault());
        // A negative price is stored as 0, as checked below.
        editor.setProperty("input", -5.0);
        editor.setProperty("output", 1.0);
        editor.save();
        QCOMPARE(session().preferences().modelPrices.front().modelIdentifier, QStringLiteral("my-model"));
        QCOMPARE(session().preferences().modelPrices.front().inputPerMillion, 0.0);
        UsageReportModel report;
        // The my-model record is 12 days old, so a week would not show it.
        report.setRange(QStringLiteral("month"));
        report.setSession(&session());
        QTRY_VERIFY(report.hasLoaded());
        // 40,000 input and 2,000 output tokens make 42,000, or 4.2 units of 10,000. The input
        // costs nothing and the output 2,000 × 1 / 1,000,000 = 0.0020. The request failed, yet its
        // tokens and cost count.
        QCOMPARE(report.models().back().toMap().value(QStringLiteral("summary")).toString(), QStringLiteral("4.2 万 · ¥0.0020"));
        QCOMPARE(report.failedRequests(), 1);
        // The editor was given the identifier with blanks, so removal too has to look for the
        // trimmed one.
        editor.restoreDefault();
        QVERIFY(session().preferences().modelPrices.isEmpty());
    }

    void failingClearKeepsRecords()
    {
        UsageReportModel report;
        report.setSession(&session());
        QTRY_VERIFY(report.hasLoaded());
        m_usage->failsToClear = true;
        // Created after the first load, so it counts just the signals that the two clears lead to.
        QSignalSpy loaded(&report, &UsageReportModel::loaded);
        report.clear();
        // The signal comes after a failed clear as well; the report then still shows its two
        // requests.
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(session().currentError());
        // Only the start of the message is compared, so the detail after it may vary.
        QVERIFY2(session().currentError()->startsWith(QStringLiteral("本地数据处理失败")), qPrintable(*session().currentError()));
        QCOMPARE(report.requests(), 2);
        m_usage->failsToClear = false;
        // The same report must be able to clear again after a failure.
        report.clear();
        QTRY_COMPARE(loaded.size(), 2);
        QCOMPARE(report.requests(), 0);
    }

    // `cached` is how the built-in cached-input price must be written, `typed` is what a user
    // enters, and `read` is the number it must give.
    void pricesInTheSystemFormat_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("cached");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("read");
        QTest::newRow("German") << QStringLiteral("de_DE") << QStringLiteral("0,04") << QStringLiteral("1,25") << 1.25;
        QTest::newRow("English") << QStringLiteral("en_US") << QStringLiteral("0.04") << QStringLiteral("1.25") << 1.25;
        // A lone minus, as left in the field while typing, is no number and reads as 0.
        QTest::newRow("minus alone") << QStringLiteral("en_US") << QStringLiteral("0.04") << QStringLiteral("-") << 0.0;
    }

    void pricesInTheSystemFormat()
    {
        QFETCH(QString, locale);
        QFETCH(QString, cached);
        QFETCH(QString, typed);
        QFETCH(double, read);
        ModelPriceEditorModel editor;
        editor.setNumberLocale(QLocale(locale));
        editor.setSession(&session());
        editor.setModelIdentifier(QStringLiteral("deepseek-flash"));
        editor.load();
        QCOMPARE(editor.formatPrice(editor.property("cachedInput").toDouble()), cached);
        // A whole price is written without a decimal part, whichever locale is set.
        QCOMPARE(editor.formatPrice(2.0), QStringLiteral("2"));
        QCOMPARE(editor.parsePrice(typed), read);
    }
};

// Written out instead of using a QTest macro, so that the application can be configured before the
// tests run. The test object is created after the application and destroyed before it.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Otherwise closing the last window could ask the event loop to quit while a test is still
    // waiting in it.
    QApplication::setQuitOnLastWindowClosed(false);
    UsageTabTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usagetab.moc"
