/*
 * Checks the usage figures computed from dictation history: total duration, word count, seconds
 * saved, words per minute and a seven-day word chart. Helpers build entries and expected
 * summaries, which the tests compare with what TextMetrics, UsageStatistics and UsageTally return.
 * The plain arithmetic comes first, then calendar days around both clock changes, then a running
 * tally held against a count from scratch. Each test passes its own "now" and the zone, so no
 * result depends on the machine's clock or local time.
 */
#include "core/text/TextMetrics.h"
#include "core/text/UsageStatistics.h"
#include "core/text/UsageTally.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace sovri;

namespace {

// A zone with daylight saving: clocks go forward on 2026-03-29 and back on 2026-10-25.
const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));

// Wall-clock time in the test zone. Callers keep clear of the hour that the clock changes skip or
// repeat, where one wall time would name no instant or two.
QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), berlin);
}

// createdAt is stored in UTC, so the code under test must find the calendar day again through the
// zone it is given. 00:10 on 25 October in Berlin, for example, is 22:10 on the 24th in UTC.
HistoryEntry entry(const QDateTime &createdAt, const QString &finalText, double duration,
                   HistoryStatus status = HistoryStatus::completed)
{
    return HistoryEntry{.id = QUuid::createUuid(), .createdAt = createdAt.toUTC(), .finalText = finalText,
                        .duration = duration, .status = status};
}

UsageSummary summary(double duration, qint64 words, double saved, qint64 rate)
{
    return UsageSummary{.totalDuration = duration, .totalWords = words, .savedSeconds = saved,
                        .averageWordsPerMinute = rate};
}

} // namespace

class UsageStatisticsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the other tests if it fails. Without the zone's data on
    // the system, the local times below would be invalid.
    void initTestCase() { QVERIFY(berlin.isValid()); }

    // The saved column fits 1.5 seconds per word less the time spoken, floored at zero: 80 words
    // in 60 s give 120 - 60 = 60. The literals are cast because QFETCH needs exactly the type the
    // column was declared with.
    void summarisesCounts_data()
    {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<double>("saved");
        QTest::newRow("zero") << qint64(0) << 0.0 << qint64(0) << 0.0;
        QTest::newRow("fast speaker") << qint64(80) << 60.0 << qint64(80) << 60.0;
        QTest::newRow("saving never negative") << qint64(10) << 30.0 << qint64(20) << 0.0;
        // 7 words in 9 s are 46.67 a minute, cut to 46 and not rounded to 47; saved is 10.5 - 9 =
        // 1.5.
        QTest::newRow("rate truncated") << qint64(7) << 9.0 << qint64(46) << 1.5;
        QTest::newRow("rate truncated below one") << qint64(1) << 61.0 << qint64(0) << 0.0;
        // With no time to divide by, the rate is 0, yet the words still count as saved time: 4 ×
        // 1.5 = 6.
        QTest::newRow("no duration") << qint64(4) << 0.0 << qint64(0) << 6.0;
        // A negative duration also gives rate 0, but it is subtracted as it stands: 6 - (-2) = 8.
        QTest::newRow("negative duration") << qint64(4) << -2.0 << qint64(0) << 8.0;
        QTest::newRow("not a number") << qint64(4) << std::nan("") << qint64(0) << 0.0;
        // The rate would exceed qint64, so it must stop at the maximum; the saved time stays a
        // double and may grow past that range.
        QTest::newRow("absurd rate clamped") << std::numeric_limits<qint64>::max() << 1e-300
                                             << std::numeric_limits<qint64>::max() << 1.3835058055282164e19;
    }
    void summarisesCounts()
    {
        QFETCH(qint64, words);
        QFETCH(double, seconds);
        QFETCH(qint64, rate);
        QFETCH(double, saved);
        const UsageSummary result = TextMetrics::summary(words, seconds);
        QCOMPARE(result.totalWords, words);
        QCOMPARE(result.averageWordsPerMinute, rate);
        QCOMPARE(result.savedSeconds, saved);
    }

    void summaryCountsCompletedEntriesOnly()
    {
        // Each Chinese character counts as one word and punctuation as none: 4 + 2 = 6 words in 6
        // s, 9 - 6 = 3 s saved. The 50 s entries would show at once in the duration if their
        // status were ignored.
        const QDateTime when = local(2026, 5, 1, 9, 0);
        const QList<HistoryEntry> entries{entry(when, QStringLiteral("你好世界"), 3),
                                          entry(when, QStringLiteral("Hello, world!"), 3),
                                          entry(when, QStringLiteral("失败"), 50, HistoryStatus::failed),
                                          entry(when, QStringLiteral("取消"), 50, HistoryStatus::cancelled),
                                          entry(when, QStringLiteral("撤销"), 50, HistoryStatus::undone)};
        QCOMPARE(TextMetrics::usageSummary(entries), summary(6, 6, 3, 60));
        QCOMPARE(TextMetrics::usageSummary({}), summary(0, 0, 0, 0));
    }

    void noEntriesGiveSevenEmptyDays()
    {
        const UsageStatistics statistics = UsageStatistics::compute({}, local(2026, 5, 7, 9, 0), berlin);
        QCOMPARE(statistics.today, UsageSummary{});
        QCOMPARE(statistics.lastSevenDays, UsageSummary{});
        QCOMPARE(statistics.allTime, UsageSummary{});
        QCOMPARE(statistics.todayCount, qint64(0));
        QCOMPARE(statistics.dailyWords.size(), 7);
        // Oldest day first: index 0 is 1 May, six days before today, and index 6 is today.
        for (int k = 0; k < 7; ++k)
            QCOMPARE(statistics.dailyWords[k], (DailyWordCount{local(2026, 5, 1 + k, 0, 0), 0}));
    }

    void countsCalendarDaysAcrossSpringForward()
    {
        const QList<HistoryEntry> entries{
            entry(local(2026, 4, 1, 0, 30), QStringLiteral("未来"), 4),         // tomorrow: all time only
            entry(local(2026, 3, 31, 9, 0), QStringLiteral("你好世界"), 10),    // today
            entry(local(2026, 3, 31, 10, 0), QStringLiteral("一二三"), 9, HistoryStatus::failed),
            entry(local(2026, 3, 30, 20, 0), QStringLiteral("Hello world"), 5), // yesterday
            entry(local(2026, 3, 29, 23, 30), QStringLiteral("e-mail"), 3),     // the 23-hour day
            entry(local(2026, 3, 25, 0, 30), QStringLiteral("ok"), 1),          // first day of the window
            // Before the window: 6 × 24 h back from today's start would still reach it.
            entry(local(2026, 3, 24, 23, 30), QStringLiteral("too old"), 2),
        };
        const UsageStatistics statistics = UsageStatistics::compute(entries, local(2026, 3, 31, 12, 0), berlin);

        QCOMPARE(statistics.today, summary(10, 4, 0, 24));
        QCOMPARE(statistics.todayCount, qint64(1));
        // The window adds up to 4 + 2 + 2 + 1 = 9 words ("e-mail" counts as two) in 19 s, a rate
        // of 28.4 cut to 28. Saved is 13.5 - 19, hence 0.
        QCOMPARE(statistics.lastSevenDays, summary(19, 9, 0, 28));
        QCOMPARE(statistics.allTime, summary(25, 13, 0, 31));
        QCOMPARE(statistics.summary(UsageRange::today), statistics.today);
        QCOMPARE(statistics.summary(UsageRange::lastSevenDays), statistics.lastSevenDays);
        QCOMPARE(statistics.summary(UsageRange::allTime), statistics.allTime);

        const QList<qint64> words{1, 0, 0, 0, 2, 2, 4};
        QCOMPARE(statistics.dailyWords.size(), 7);
        for (int k = 0; k < 7; ++k)
            QCOMPARE(statistics.dailyWords[k], (DailyWordCount{local(2026, 3, 25 + k, 0, 0), words[k]}));
        // Index 4 is 29 March, when the clocks go forward, so its midnight and the next are 23
        // hours apart.
        QCOMPARE(statistics.dailyWords[4].day.secsTo(statistics.dailyWords[5].day), 23 * 3600);

        // The list order does not matter.
        QList<HistoryEntry> reversed(entries.rbegin(), entries.rend());
        QCOMPARE(UsageStatistics::compute(reversed, local(2026, 3, 31, 12, 0), berlin), statistics);
    }

    void todayLastsTwentyFiveHoursOnFallBack()
    {
        // The first two entries lie 24 h 40 min apart and still share one calendar day, which a
        // fixed 24-hour day could not hold.
        const QList<HistoryEntry> entries{entry(local(2026, 10, 25, 0, 10), QStringLiteral("早"), 1),
                                          entry(local(2026, 10, 25, 23, 50), QStringLiteral("晚"), 1),
                                          entry(local(2026, 10, 24, 23, 50), QStringLiteral("昨"), 1)};
        const UsageStatistics statistics = UsageStatistics::compute(entries, local(2026, 10, 25, 23, 55), berlin);
        QCOMPARE(statistics.todayCount, qint64(2));
        QCOMPARE(statistics.dailyWords[5], (DailyWordCount{local(2026, 10, 24, 0, 0), 1}));
        QCOMPARE(statistics.dailyWords[6], (DailyWordCount{local(2026, 10, 25, 0, 0), 2}));
    }

    // Entries added to and taken from the sums, in any order, leave exactly the figures of a count
    // from scratch of what remains (durations that no binary fraction holds included), and the
    // figures follow the day without a recount.
    void theTallyMovesByOneEntryAsACountFromScratch()
    {
        const QDateTime now = local(2026, 3, 31, 12, 0);
        const QList<HistoryEntry> entries{entry(local(2026, 3, 31, 9, 0), QStringLiteral("你好世界"), 0.1),
                                          entry(local(2026, 3, 30, 20, 0), QStringLiteral("Hello world"), 0.2),
                                          entry(local(2026, 3, 29, 23, 30), QStringLiteral("e-mail"), 0.7),
                                          entry(local(2026, 3, 31, 10, 0), QStringLiteral("失败"), 9, HistoryStatus::failed),
                                          entry(local(2026, 3, 1, 8, 0), QStringLiteral("old words"), 1.3)};
        UsageTally tally(berlin);
        for (const HistoryEntry &added : entries)
            tally.add(added);
        QCOMPARE(tally.statistics(now), UsageStatistics::compute(entries, now, berlin));
        QCOMPARE(tally, UsageTally::of(entries, berlin));
        // Removing the failed entry must take nothing away, since adding it counted nothing.
        // Taking out entries[1] and adding it again would expose rounding in a plain running sum
        // of doubles: 0.1 + 0.2 - 0.2 is not 0.1.
        tally.remove(entries[1]);
        tally.remove(entries[3]);
        tally.add(entries[1]);
        tally.remove(entries[0]);
        const QList<HistoryEntry> remaining{entries[4], entries[2], entries[1]};
        QCOMPARE(tally.statistics(now), UsageStatistics::compute(remaining, now, berlin));
        // Today's only completed entry is gone, so the tally must equal one that never saw 31
        // March.
        QCOMPARE(tally, UsageTally::of(remaining, berlin));
        // The window now starts on 30 March: entries[1] moves to its first day and entries[2],
        // from the 29th, drops out, with no entry added or removed.
        const QDateTime nextWeek = local(2026, 4, 5, 12, 0);
        QCOMPARE(tally.statistics(nextWeek), UsageStatistics::compute(remaining, nextWeek, berlin));
    }

    void rangesAreListedInOrder()
    {
        QCOMPARE(json::allCases<UsageRange>(),
                 (QList<UsageRange>{UsageRange::today, UsageRange::lastSevenDays, UsageRange::allTime}));
        // Names are matched to cases as text, and an unknown one gives an empty optional instead
        // of a default range.
        QCOMPARE(json::caseNamed<UsageRange>(u"lastSevenDays"), std::optional(UsageRange::lastSevenDays));
        QVERIFY(!json::caseNamed<UsageRange>(u"week"));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included after it because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(UsageStatisticsTest)
#include "tst_usagestatistics.moc"
