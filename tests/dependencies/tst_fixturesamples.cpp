/*
 * Pins the generated sample data to exact values at chosen clock readings. Each test passes its
 * own "now", and a time zone where the generator takes one, so the results do not depend on the
 * machine's clock or zone. Usage records are cut off at "now", while history entries may lie later
 * on the same day; the tests just after midnight and just before it show both sides of that rule.
 * The helpers narrow the records to one feature on one local day and reduce them to local times.
 */
#include "app/fixtures/FixtureSamples.h"

#include <QTest>

using namespace sovri;

namespace {

// Shanghai keeps one UTC offset all year, which makes its days plain 24-hour steps. Berlin is
// there for the test across a clock change.
const QTimeZone shanghai(QByteArrayLiteral("Asia/Shanghai"));
const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));

QDateTime at(const QDate& day, int hour, int minute, const QTimeZone& zone = shanghai)
{
    return QDateTime(day, QTime(hour, minute), zone);
}

// The successful records of one feature on one day.
QList<AIUsageRecord> recordsOn(const QList<AIUsageRecord>& records, const QDate& day, const QTimeZone& zone,
                               AIUsageFeature feature)
{
    QList<AIUsageRecord> found;
    for (const AIUsageRecord& record : records) {
        // The day is taken in the given zone, not in UTC. For example, 00:05 on 12 March in
        // Shanghai is still 16:05 on 11 March in UTC and would be filed under the wrong day
        // without the conversion.
        if (record.feature == feature && record.succeeded && record.date.toTimeZone(zone).date() == day)
            found.append(record);
    }
    // Keeps the order of the input, which the callers that take first() rely on.
    return found;
}

QList<QTime> timesOf(const QList<AIUsageRecord>& records, const QTimeZone& zone)
{
    // The order is kept too, so comparing with a list of times also checks the sequence.
    QList<QTime> times;
    for (const AIUsageRecord& record : records)
        times.append(record.date.toTimeZone(zone).time());
    return times;
}

}  // namespace

// The samples as they come out at pinned clock readings.
class FixtureSamplesTest : public QObject {
    Q_OBJECT

    const QDate m_day{2026, 3, 12};

private slots:
    void eveningOfDayZeroHoldsItsRecords()
    {
        // At 20:00 the day's last fixed time, 17:05, has passed, so all of day zero is present.
        const QDateTime now = at(m_day, 20, 0);
        const QList<AIUsageRecord> records = FixtureSamples::makeUsageRecords(now, shanghai);
        const auto dictations = recordsOn(records, m_day, shanghai, AIUsageFeature::dictate);
        // The dictations are 2 hours 13 minutes apart: 9:00, 11:13, 13:26.
        QCOMPARE(timesOf(dictations, shanghai), (QList<QTime>{QTime(9, 0), QTime(11, 13), QTime(13, 26)}));
        QCOMPARE(timesOf(recordsOn(records, m_day, shanghai, AIUsageFeature::translate), shanghai),
                 QList<QTime>{QTime(15, 20)});
        QCOMPARE(timesOf(recordsOn(records, m_day, shanghai, AIUsageFeature::dictionaryLearning), shanghai),
                 QList<QTime>{QTime(17, 5)});

        const AIUsageRecord& first = dictations.first();
        QCOMPARE(first.tokens, std::optional(AITokenUsage(1500, 30, 1200)));
        QCOMPARE(first.latencyMilliseconds, qint64(700));
        QVERIFY(first.succeeded);
        QCOMPARE(first.provider, RemoteProviderKind::deepSeek);
        QCOMPARE(first.modelIdentifier, QStringLiteral("deepseek-flash"));

        // Read from the full list, since recordsOn() leaves out failures. The last two records are
        // placed relative to "now" and not to the day: here at 18:00 and 19:00.
        const AIUsageRecord& failed = records.last();
        QCOMPARE(failed.date, now.addSecs(-3600));
        QVERIFY(!failed.succeeded);
        QCOMPARE(failed.tokens, std::nullopt);
        QCOMPARE(failed.latencyMilliseconds, qint64(10000));
        QCOMPARE(records.at(records.size() - 2).feature, AIUsageFeature::tonePreview);
        QCOMPARE(records.at(records.size() - 2).date, now.addSecs(-2 * 3600));
    }

    void justAfterMidnightDayZeroIsStillAhead()
    {
        // The first dictation of the day would be at 9:00, which is later than 00:05, so no usage
        // record may carry today's date.
        const QDateTime now = at(m_day, 0, 5);
        const FixtureSamples samples = FixtureSamples::build(now, shanghai);
        for (const AIUsageRecord& record : samples.usageRecords)
            QVERIFY(record.date.toTimeZone(shanghai).date() < m_day);
        // Steps 2 and 3 fall on the previous evening.
        QCOMPARE(samples.usageRecords.last().date.toTimeZone(shanghai), at(m_day.addDays(-1), 23, 5));

        // History is not cut off at "now": all ten entries exist even at 00:05.
        QCOMPARE(samples.history.size(), 10);
        qsizetype laterToday = 0;
        // Each comparison adds 0 or 1, so the sum is the number of entries dated today but still
        // ahead of the clock.
        for (const HistoryEntry& entry : samples.history)
            laterToday += entry.createdAt.toTimeZone(shanghai).date() == m_day && entry.createdAt > now;
        QCOMPARE(laterToday, qsizetype(6));
        QCOMPARE(samples.history.first().createdAt, at(m_day, 9, 5));
        QCOMPARE(samples.history.last().createdAt, at(m_day.addDays(-1), 21, 40));
    }

    void lateEveningHoldsEveryRecord()
    {
        // One minute before midnight every fixed time of day zero has passed, which gives the full
        // count. The three features below make 165 + 10 + 6 = 181, and two more records belong to
        // none of these counts.
        const QList<AIUsageRecord> records = FixtureSamples::makeUsageRecords(at(m_day, 23, 59), shanghai);
        QCOMPARE(records.size(), qsizetype(183));
        qsizetype dictations = 0, translations = 0, learnings = 0;
        for (const AIUsageRecord& record : records) {
            dictations += record.feature == AIUsageFeature::dictate && record.succeeded;
            translations += record.feature == AIUsageFeature::translate;
            learnings += record.feature == AIUsageFeature::dictionaryLearning;
        }
        // A day that lies d days back has 3 + d % 6 dictations. Over 30 days that is 30 * 3 plus
        // five rounds of 0 + 1 + 2 + 3 + 4 + 5, so 90 + 75 = 165.
        QCOMPARE(dictations, qsizetype(165));
        QCOMPARE(translations, qsizetype(10));
        QCOMPARE(learnings, qsizetype(6));
    }

    void daysAreCalendarDaysAcrossAClockChange()
    {
        // Berlin left summer time on 25 October: days before it are 25 hours further back.
        const QDate day(2026, 11, 5);
        const QList<AIUsageRecord> records = FixtureSamples::makeUsageRecords(at(day, 23, 0, berlin), berlin);
        // The offsets stand for 5 November, 26 October, 25 October and 7 October, so 10 and 11 lie
        // on either side of the change. Going back 29 times 24 hours from 9:29 would land on 10:29
        // summer time, and the check of the local time would fail.
        for (int d : {0, 10, 11, 29}) {
            const auto dictations = recordsOn(records, day.addDays(-d), berlin, AIUsageFeature::dictate);
            // Gives 3, 7, 8 and 8 dictations for the four offsets.
            QCOMPARE(dictations.size(), qsizetype(3 + d % 6));
            // The minute of the first dictation follows the offset: 9:00, 9:10, 9:11 and 9:29.
            QCOMPARE(dictations.first().date.toTimeZone(berlin).time(), QTime(9, d % 60));
        }
    }

    void historyKeepsItsShape()
    {
        const FixtureSamples samples = FixtureSamples::build(at(m_day, 12, 0), shanghai);
        const QList<HistoryEntry>& history = samples.history;
        // Entries are addressed by position from here on, so inserting or reordering samples means
        // changing these indexes too.
        QCOMPARE(history.at(4).mode, CaptureMode::translation);
        QCOMPARE(history.at(4).targetLanguage, std::optional(QStringLiteral("en_US")));
        QCOMPARE(history.at(5).status, HistoryStatus::failed);
        // An entry that took the raw route has no processed text, model or context receipt. These
        // must be absent, not empty.
        const HistoryEntry& plain = history.at(6);
        QVERIFY(!plain.wasEnhanced);
        QCOMPARE(plain.processingRoute, std::optional(HistoryProcessingRoute::raw));
        QCOMPARE(plain.processedText, std::nullopt);
        QCOMPARE(plain.modelIdentifier, std::nullopt);
        QCOMPARE(plain.contextReceipt, std::nullopt);
        const HistoryEntry& enhanced = history.at(1);
        QCOMPARE(enhanced.processedText, std::optional(enhanced.finalText));
        QCOMPARE(enhanced.processingRoute, std::optional(HistoryProcessingRoute::remote));
        // Compared as a set, so the order in which categories were added does not matter.
        QCOMPARE(enhanced.contextReceipt->remoteSharedCategories,
                 (QSet<HistoryContextCategory>{HistoryContextCategory::application, HistoryContextCategory::dictionary,
                                               HistoryContextCategory::tone}));
        // The total is the sum of the four phases, 10.2 in all. QCOMPARE allows for rounding when
        // it compares doubles.
        QCOMPARE(enhanced.phaseTimings->total(), 8.6 + 0.4 + 1.1 + 0.1);
        QCOMPARE(enhanced.bundleIdentifier, std::optional(QStringLiteral("org.mozilla.Thunderbird")));
        QSet<QUuid> ids;
        for (const HistoryEntry& entry : history)
            ids.insert(entry.id);
        // A set drops duplicates, so ten ids for ten entries means that no two share one.
        QCOMPARE(ids.size(), qsizetype(10));
    }

    void snippetsAreTheManualEntriesThatReplace()
    {
        const QList<DictionaryEntry> dictionary = FixtureSamples::makeDictionary(at(m_day, 12, 0));
        QList<QString> snippets;
        for (const DictionaryEntry& entry : dictionary) {
            if (entry.isSnippet())
                snippets.append(entry.phrase);
        }
        // The phrases stand in dictionary order, since the loop above keeps it.
        QCOMPARE(snippets, (QList<QString>{QStringLiteral("meeting link"), QStringLiteral("我的邮箱")}));
        QCOMPARE(dictionary.at(8).replacement, QStringLiteral("Sovri"));
        QCOMPARE(dictionary.at(4).applicationBundleIdentifier, std::optional(FixtureSamples::slack.bundleIdentifier));
        // Creation dates are counted back from the "now" passed in, here by 40 days.
        QCOMPARE(dictionary.first().createdAt, at(m_day, 12, 0).addDays(-40));
    }
};

QTEST_GUILESS_MAIN(FixtureSamplesTest)
#include "tst_fixturesamples.moc"
