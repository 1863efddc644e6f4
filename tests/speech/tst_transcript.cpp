/*
 * Replays timed results into a TranscriptLedger and speech verdicts into a SpeechEndpointMonitor,
 * and compares what comes out with the values in each table row. The ledger cases apply results in
 * arrival order and check the final text and the number of segments; the join cases look at
 * whether a space goes between two neighbouring finals. The endpoint cases merge verdicts and
 * timer firings into one sequence of calls, with instants counted from a single origin, so no test
 * has to wait for real time to pass. Each row gets a fresh ledger or monitor, and the monitor is
 * enabled before its first verdict.
 */
#include "linux/speech/SpeechEndpointMonitor.h"
#include "linux/speech/TranscriptLedger.h"

#include <QTest>

#include <limits>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// The arguments of one TranscriptLedger::apply call; start and duration are in seconds, and a
// final result has isFinal set where a volatile one does not.
struct Result {
    QString text;
    double start;
    double duration;
    bool isFinal;
};

} // namespace

using Verdicts = QList<QPair<int, bool>>; // milliseconds, speech

Q_DECLARE_METATYPE(QList<Result>)

class TranscriptTest : public QObject {
    Q_OBJECT

private slots:
    // Results in a row are listed in the order they arrive, which need not be the order of their
    // start times.
    void ledger_data()
    {
        QTest::addColumn<QList<Result>>("results");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<int>("segments");

        QTest::newRow("final replaces the volatile it covers")
            << QList<Result>{{QStringLiteral("你好"), 0, 0.8, false}, {QStringLiteral("你好。"), 0, 1.0, true}} << QStringLiteral("你好。") << 1;
        QTest::newRow("volatile replaces volatile")
            << QList<Result>{{QStringLiteral("hel"), 0, 0.5, false}, {QStringLiteral("hello"), 0, 0.9, false}} << QStringLiteral("hello") << 1;
        // The ranges 0 to 1 and 0.5 to 1.5 overlap, yet both stay: a volatile result gives way to
        // a final one but does not erase it.
        QTest::newRow("volatile leaves an overlapping final")
            << QList<Result>{{QStringLiteral("Hello"), 0, 1, true}, {QStringLiteral("there"), 0.5, 1, false}} << QStringLiteral("Hello there") << 2;
        // A final erases even another final when they overlap, here between 0.9 and 1.
        QTest::newRow("final removes overlapping finals")
            << QList<Result>{{QStringLiteral("a"), 0, 1, true}, {QStringLiteral("b"), 0.9, 1, true}} << QStringLiteral("b") << 1;
        // The first range ends at 1 where the second begins, so the end of a range does not belong
        // to it.
        QTest::newRow("touching ranges do not overlap")
            << QList<Result>{{QStringLiteral("Hello"), 0, 1, true}, {QStringLiteral("world"), 1, 1, true}} << QStringLiteral("Hello world") << 2;
        // Zero-length ranges have no extent to overlap, so their starts are compared instead. This
        // row and the next pin the limit: 0.04 s apart is the same spot, 0.05 s is not.
        QTest::newRow("zero length 0.04 s apart replaces")
            << QList<Result>{{QStringLiteral("a"), 1.0, 0, false}, {QStringLiteral("b"), 1.04, 0, false}} << QStringLiteral("b") << 1;
        QTest::newRow("zero length 0.05 s apart stays")
            << QList<Result>{{QStringLiteral("a"), 1.0, 0, false}, {QStringLiteral("b"), 1.05, 0, false}} << QStringLiteral("a b") << 2;
        // The dot at 1 lies inside 0 to 2, but one range has no length, so the starts decide: they
        // are 1 s apart and both results stay.
        QTest::newRow("zero length against a long range compares starts")
            << QList<Result>{{QStringLiteral("long"), 0, 2, false}, {QStringLiteral("dot"), 1, 0, false}} << QStringLiteral("long dot") << 2;
        QTest::newRow("later arrival with earlier start sorts first")
            << QList<Result>{{QStringLiteral("world"), 2, 1, true}, {QStringLiteral("hello"), 0, 1, true}} << QStringLiteral("hello world") << 2;
        // The blank final covers 0 to 2 and so removes the final "a" and the volatile "b", then
        // adds no segment because nothing is left after trimming.
        QTest::newRow("empty final only erases")
            << QList<Result>{{QStringLiteral("a"), 0, 1, true}, {QStringLiteral("b"), 0.5, 1, false}, {QStringLiteral("  "), 0, 2, true}} << QString() << 0;
        QTest::newRow("text is trimmed")
            << QList<Result>{{QStringLiteral("  hi\n"), 0, 1, true}} << QStringLiteral("hi") << 1;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The NaN range becomes start 0 with no length. It replaces "a", whose start is 0.02 s
        // away, leaves "b" at 0.3 alone, and sorts before it.
        QTest::newRow("non-numeric range is zero-length at 0")
            << QList<Result>{{QStringLiteral("a"), 0.02, 1, false}, {QStringLiteral("b"), 0.3, 1, false}, {QStringLiteral("c"), nan, nan, false}}
            << QStringLiteral("c b") << 2;
        // Taken as zero length at 0.01, "b" is compared by start with "a" at 0 and replaces it.
        QTest::newRow("negative duration counts as zero")
            << QList<Result>{{QStringLiteral("a"), 0, 1, false}, {QStringLiteral("b"), 0.01, -3, false}} << QStringLiteral("b") << 1;
    }

    void ledger()
    {
        QFETCH(QList<Result>, results);
        QFETCH(QString, transcript);
        QFETCH(int, segments);
        TranscriptLedger ledger;
        for (const Result &result : results)
            ledger.apply(result.text, {result.start, result.duration}, result.isFinal);
        // The text alone cannot show how many segments it came from: "Hello there" could be one or
        // two, hence the separate count.
        QCOMPARE(ledger.transcript(), transcript);
        QCOMPARE(ledger.segments().size(), segments);
    }

    void join_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("joined");
        QTest::newRow("Chinese runs together") << QStringLiteral("你好") << QStringLiteral("世界") << QStringLiteral("你好世界");
        // Only one side is CJK here, so the space stays, unlike in the row above.
        QTest::newRow("Latin then Chinese") << QStringLiteral("abc") << QStringLiteral("中文") << QStringLiteral("abc 中文");
        QTest::newRow("full-width comma") << QStringLiteral("好") << QStringLiteral("，") << QStringLiteral("好，");
        QTest::newRow("closing punctuation") << QStringLiteral("Hello") << QStringLiteral("!") << QStringLiteral("Hello!");
        QTest::newRow("opening punctuation") << QStringLiteral("(") << QStringLiteral("a") << QStringLiteral("(a");
        QTest::newRow("full-width forms count as CJK") << QStringLiteral("ＡＢ") << QStringLiteral("中") << QStringLiteral("ＡＢ中");
        QTest::newRow("Hangul") << QStringLiteral("안녕") << QStringLiteral("하세요") << QStringLiteral("안녕하세요");
        QTest::newRow("words") << QStringLiteral("Hello") << QStringLiteral("world") << QStringLiteral("Hello world");
    }

    void join()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, joined);
        TranscriptLedger ledger;
        // The two ranges touch at 1 without overlapping. If they overlapped, the second final
        // would erase the first and there would be nothing to join.
        ledger.apply(first, {0, 1}, true);
        ledger.apply(second, {1, 1}, true);
        QCOMPARE(ledger.transcript(), joined);
    }

    // Verdicts (true = speech) at millisecond offsets, and the instants the owner's timer fires.
    void endpoints_data()
    {
        QTest::addColumn<Verdicts>("verdicts");
        QTest::addColumn<QList<int>>("firings");
        QTest::addColumn<QStringList>("events"); // "started@ms", "silence@ms"
        using V = Verdicts;

        QTest::newRow("silence before speech starts nothing")
            << V{{0, false}, {100, false}, {200, true}} << QList<int>{1500} << QStringList{QStringLiteral("started@200")};
        // The pause begins at 500, so the deadline is 500 + 1200 = 1700; a firing one millisecond
        // early must yield nothing.
        QTest::newRow("silence elapses 1.2 s after the pause")
            << V{{0, true}, {500, false}} << QList<int>{1699, 1700}
            << QStringList{QStringLiteral("started@0"), QStringLiteral("silence@1700")};
        // Speech returns 1100 ms after the pause and cancels the wait, so the firing at 1700
        // reports nothing. It also continues the same speech, so there is no second start.
        QTest::newRow("speech within 1.2 s: no event")
            << V{{0, true}, {500, false}, {1600, true}} << QList<int>{1700, 3000} << QStringList{QStringLiteral("started@0")};
        // The new deadline counts from the second pause: 2000 + 1200 = 3200.
        QTest::newRow("a later pause waits afresh")
            << V{{0, true}, {500, false}, {1600, true}, {2000, false}} << QList<int>{1700, 3199, 3200}
            << QStringList{QStringLiteral("started@0"), QStringLiteral("silence@3200")};
        // The deadline stays at 500 + 1200 = 1700; counted from the last silent verdict it would
        // be 2600.
        QTest::newRow("repeated silence does not restart the timer")
            << V{{0, true}, {500, false}, {900, false}, {1400, false}} << QList<int>{1700}
            << QStringList{QStringLiteral("started@0"), QStringLiteral("silence@1700")};
        // Once silence is reported at 1300, speech at 2000 is not a new start, and the pause at
        // 2100 yields nothing at 3300.
        QTest::newRow("after silence elapsed nothing more")
            << V{{0, true}, {100, false}, {2000, true}, {2100, false}} << QList<int>{1300, 3300, 5000}
            << QStringList{QStringLiteral("started@0"), QStringLiteral("silence@1300")};
    }

    void endpoints()
    {
        QFETCH(Verdicts, verdicts);
        QFETCH(QList<int>, firings);
        QFETCH(QStringList, events);
        const MonotonicInstant origin = MonotonicClock::now();
        auto at = [&](int ms) { return origin + std::chrono::milliseconds(ms); };
        SpeechEndpointMonitor monitor;
        monitor.enable();
        QStringList seen;
        qsizetype nextVerdict = 0;
        // Hands over the verdicts up to and including the given offset, so a verdict at the same
        // millisecond as a firing comes first. The position is kept in nextVerdict between calls,
        // and each verdict is observed once.
        auto verdictsUntil = [&](int ms) {
            for (; nextVerdict < verdicts.size() && verdicts[nextVerdict].first <= ms; ++nextVerdict) {
                const auto &[when, speech] = verdicts[nextVerdict];
                if (monitor.observe(speech, at(when)) == SpeechEndpointMonitor::Event::speechStarted)
                    seen.append(QStringLiteral("started@") + QString::number(when));
            }
        };
        for (int firing : firings) {
            verdictsUntil(firing);
            if (monitor.timerFired(at(firing)) == SpeechEndpointMonitor::Event::silenceElapsed)
                seen.append(QStringLiteral("silence@") + QString::number(firing));
        }
        // Delivers whatever verdicts lie after the last firing, so a row may also end with a
        // verdict.
        verdictsUntil(std::numeric_limits<int>::max());
        QCOMPARE(seen, events);
    }

    // Covers a timer that still fires after the monitor was disabled. The firing at 5 s is well
    // past the deadline of 100 + 1200 = 1300 ms, so being disabled is what suppresses the event,
    // and later speech does not start anything either.
    void stopDuringTheTimerSendsNothing()
    {
        const MonotonicInstant origin = MonotonicClock::now();
        SpeechEndpointMonitor monitor;
        monitor.enable();
        QCOMPARE(monitor.observe(true, origin), SpeechEndpointMonitor::Event::speechStarted);
        monitor.observe(false, origin + 100ms);
        QVERIFY(monitor.silenceDeadline());
        monitor.disable();
        QVERIFY(!monitor.silenceDeadline());
        QCOMPARE(monitor.timerFired(origin + 5s), SpeechEndpointMonitor::Event::none);
        QCOMPARE(monitor.observe(true, origin + 6s), SpeechEndpointMonitor::Event::none);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TranscriptTest)
#include "tst_transcript.moc"
