/*
 * Drives LinuxCaptureTraceObserver with hand-made traces and compares the exact log lines it
 * writes. A message handler installed for the whole run collects lines of the app.sovri.mac.
 * categories into m_lines, which init() empties before each test. The capture-trace category holds
 * readable lines, and points-of-interest holds begin, end and event records that share an id per
 * trace. One observer serves all the tests, so a test that begins a trace must also finish it, or
 * its open intervals would show up in a later test.
 */
#include "linux/trace/LinuxCaptureTraceObserver.h"
#include "platform/PlatformFixtures.h"

#include <QLoggingCategory>
#include <QTest>

using namespace sovri;
using namespace std::chrono_literals;
using M = CaptureMilestone;

namespace {

// A fixed start instead of the clock, so the durations in the expected lines are exact.
const MonotonicInstant t0 = MonotonicInstant(1000s);
// Log lines show the first eight hex digits in lower case, here 0f1e2d3c.
const QUuid traceId(QStringLiteral("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}"));

struct Line {
    QByteArray category;
    QtMsgType type;
    QString text;
};

// The message handler is a plain function without an object, so it reaches the test's list through
// this pointer. Null means that nothing is collected.
QList<Line>* captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A null category gives an empty array, which fails the prefix test. Messages of other
    // categories are dropped, not passed on to the previous handler.
    const QByteArray category(context.category);
    if (captured && category.startsWith("app.sovri.mac."))
        captured->append({category, type, text});
}

// Each call builds a new trace. Begin and finish can be given separate ones because the observer
// matches them by id.
CaptureTrace makeTrace(QUuid id = traceId)
{
    return CaptureTrace(id, CaptureMode::dictation, IntelligenceMode::local, t0, t0 + 4ms);
}

}  // namespace

class TraceTest : public QObject {
    Q_OBJECT

    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
    LinuxCaptureTraceObserver m_observer;

    // Without a type, lines of all levels are returned, in the order they were logged.
    QStringList lines(const char* category, std::optional<QtMsgType> type = std::nullopt) const
    {
        QStringList texts;
        for (const Line& line : m_lines) {
            if (line.category == category && (!type || line.type == *type))
                texts.append(line.text);
        }
        return texts;
    }
    // The interval changes, with their signpost ids left out.
    QStringList intervals() const
    {
        QStringList changes;
        for (QString text : lines("app.sovri.mac.points-of-interest")) {
            if (text.startsWith(QLatin1String("event")))
                continue;
            // Keeps the first two words: "begin Capture id=..." becomes "begin Capture".
            changes.append(text.section(QLatin1Char(' '), 0, 1));
        }
        return changes;
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("app.sovri.mac.*.debug=true"));
        // Set before the handler is installed, so that the handler has a list from its first
        // message on.
        captured = &m_lines;
        m_previous = qInstallMessageHandler(capture);
    }
    void cleanupTestCase()
    {
        // The handler is put back before the pointer is cleared, and both happen before m_lines
        // goes away with the test object.
        qInstallMessageHandler(m_previous);
        captured = nullptr;
    }
    void init() { m_lines.clear(); }

    void debugLinesAreOffByDefault()
    {
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!captureTraceLog().isDebugEnabled());
        QVERIFY(captureTraceLog().isInfoEnabled());
        QVERIFY(!pointsOfInterestLog().isDebugEnabled());
        // Filter rules hold for the whole process, and the tests that follow compare debug lines,
        // so the rule has to be back before they run.
        QLoggingCategory::setFilterRules(QStringLiteral("app.sovri.mac.*.debug=true"));
    }

    void wholeMilliseconds_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("milliseconds");
        // 0.0625 s is 62.5 ms, and 0.0625 is exact in binary, so this row tests a true half.
        QTest::newRow("half rounds up") << 0.0625 << qint64(63);
        QTest::newRow("below half") << 0.0624 << qint64(62);
        QTest::newRow("negative half away from zero") << -0.0625 << qint64(-63);
        QTest::newRow("zero") << 0.0 << qint64(0);
        QTest::newRow("long") << 3600.5 << qint64(3600500);
    }
    void wholeMilliseconds()
    {
        QFETCH(double, seconds);
        QTEST(LinuxCaptureTraceObserver::wholeMilliseconds(seconds), "milliseconds");
    }

    void milestonesMoveTheIntervalsAndWriteDebugLines()
    {
        // Each milestone closes one interval and opens the next: listening ends Startup and begins
        // Recording, stopRequested moves on to Transcription, transcriptionFinished to Processing
        // and processingFinished to Delivery. The early deliveryFinished finds no open Delivery
        // and writes just its debug line and event, so Delivery stays open until the trace
        // finishes.
        m_observer.captureTraceDidBegin(makeTrace());
        m_observer.captureTrace(traceId, M::listening, 0.0625);
        m_observer.captureTrace(traceId, M::listening, 0.07);  // again: no interval change
        m_observer.captureTrace(traceId, M::stopRequested, 1.5);
        m_observer.captureTrace(traceId, M::deliveryFinished, 1.6);  // before processing: ends nothing
        m_observer.captureTrace(traceId, M::transcriptionFinished, 2.0);
        m_observer.captureTrace(traceId, M::processingFinished, 2.25);
        m_observer.captureTraceDidFinish(makeTrace());

        QCOMPARE(lines("app.sovri.mac.capture-trace", QtDebugMsg),
                 fixtures::strings({"capture 0f1e2d3c listening +63ms", "capture 0f1e2d3c listening +70ms",
                              "capture 0f1e2d3c stopRequested +1500ms", "capture 0f1e2d3c deliveryFinished +1600ms",
                              "capture 0f1e2d3c transcriptionFinished +2000ms",
                              "capture 0f1e2d3c processingFinished +2250ms"}));
        QCOMPARE(intervals(), fixtures::strings({"begin Capture", "begin Startup", "end Startup", "begin Recording",
                                           "end Recording", "begin Transcription", "end Transcription",
                                           "begin Processing", "end Processing", "begin Delivery",
                                           "end Capture", "end Delivery"}));
        // Every record of one trace carries its signpost id; events name the milestone.
        const QStringList records = lines("app.sovri.mac.points-of-interest");
        // Records are split at spaces: kind, name, id and, for events, the milestone. Index 2 is
        // therefore the id.
        const QString id = records.first().section(QLatin1Char(' '), 2, 2);
        QVERIFY(id.startsWith(QLatin1String("id=")) && id != QLatin1String("id=0"));
        for (const QString& record : records)
            QCOMPARE(record.section(QLatin1Char(' '), 2, 2), id);
        QVERIFY(records.contains(QStringLiteral("event Milestone ") + id + QStringLiteral(" listening")));
    }

    void stopWithoutListeningLeavesStartupOpenUntilTheEnd()
    {
        m_observer.captureTraceDidBegin(makeTrace());
        // Recording was never begun, so stopRequested has none to end and goes straight to
        // Transcription. Finishing then closes what is still open, Capture first.
        m_observer.captureTrace(traceId, M::stopRequested, 1.0);
        m_observer.captureTraceDidFinish(makeTrace());
        QCOMPARE(intervals(), fixtures::strings({"begin Capture", "begin Startup", "begin Transcription", "end Capture",
                                           "end Startup", "end Transcription"}));
    }

    void aMilestoneOfAnUnknownTraceGoesToTheExclusiveIdentifier()
    {
        const QUuid stranger(QStringLiteral("{ABCDEF01-0000-4000-8000-000000000000}"));
        // No begin was seen for this id, so the event carries id=0 and no interval moves. The
        // debug line is still written, with the unknown trace's own short id.
        m_observer.captureTrace(stranger, M::listening, 0.001);
        QCOMPARE(lines("app.sovri.mac.points-of-interest"), fixtures::strings({"event Milestone id=0 listening"}));
        QCOMPARE(lines("app.sovri.mac.capture-trace"), fixtures::strings({"capture abcdef01 listening +1ms"}));
    }

    void aSecondBeginReplacesTheFirstWithoutEndingIt()
    {
        m_observer.captureTraceDidBegin(makeTrace());
        m_observer.captureTraceDidBegin(makeTrace());
        m_observer.captureTraceDidFinish(makeTrace());
        const QStringList records = lines("app.sovri.mac.points-of-interest");
        QCOMPARE(intervals(), fixtures::strings({"begin Capture", "begin Startup", "begin Capture", "begin Startup",
                                           "end Capture", "end Startup"}));
        // The two ends belong to the second begin.
        QCOMPARE(records.at(4).section(QLatin1Char(' '), 2, 2), records.at(2).section(QLatin1Char(' '), 2, 2));
        QVERIFY(records.at(0).section(QLatin1Char(' '), 2, 2) != records.at(2).section(QLatin1Char(' '), 2, 2));
    }

    void theSummaryAndStepsLines()
    {
        // From t0 in ms: handled 12, speech start 40, listening 2062.5, stop 2000. That gives
        // appPreparation 40 - 12 = 28, speechStartup 2022.5, rounded to 2023, and recording 2000 -
        // 2062.5 = -62.5, rounded away from zero to -63. The last milestone is listening, although
        // stop is marked after it, because its instant is later.
        CaptureTrace trace(traceId, CaptureMode::translation, IntelligenceMode::remote, t0, t0 + 12ms);
        trace.mark(M::speechStartRequested, t0 + 40ms);
        trace.mark(M::listening, t0 + 2062500us);  // 0.0625 s rounding is tested above; a half here too
        trace.mark(M::stopRequested, t0 + 2000ms);  // before listening: a negative recording
        trace.setProcessingRoute(HistoryProcessingRoute::appleTranslation);
        trace.finish(CaptureTraceOutcome::completedWithRawFallback, QStringLiteral("insertionFailed"), t0 + 3s);
        // Finishing without a begin still writes both lines, at info level.
        m_observer.captureTraceDidFinish(trace);
        QCOMPARE(lines("app.sovri.mac.capture-trace", QtInfoMsg),
                 fixtures::strings({"capture 0f1e2d3c mode=translation intelligence=remote route=appleTranslation "
                              "outcome=completedWithRawFallback last=listening error=insertionFailed "
                              "readyToSpeak=2063ms hotkeyDispatch=12ms appPreparation=28ms speechStartup=2023ms "
                              "recording=-63ms",
                              "capture 0f1e2d3c steps hotkeyPressed>hotkeyHandled=12ms"}));
        QVERIFY(lines("app.sovri.mac.points-of-interest").isEmpty());
    }

    void aBareTraceHasDashes()
    {
        // Unset route, outcome and error are written as a dash, while durations whose milestones
        // are missing are left out. hotkeyDispatch remains, from the 4 ms that makeTrace() puts
        // between press and handling.
        m_observer.captureTraceDidFinish(makeTrace());
        QCOMPARE(lines("app.sovri.mac.capture-trace", QtInfoMsg),
                 fixtures::strings({"capture 0f1e2d3c mode=dictation intelligence=local route=- outcome=- "
                              "last=hotkeyHandled error=- hotkeyDispatch=4ms",
                              "capture 0f1e2d3c steps hotkeyPressed>hotkeyHandled=4ms"}));
    }

    void theLearningLine()
    {
        // 0.1235 s is 123.5 ms and is written as 124, rounded like the milestone times.
        m_observer.dictionaryLearningDidClassify(0.1235, 3, 1);
        QCOMPARE(lines("app.sovri.mac.capture-trace", QtInfoMsg),
                 fixtures::strings({"dictionary-learning classify=124ms candidates=3 saved=1"}));
    }
};

QTEST_GUILESS_MAIN(TraceTest)
#include "tst_trace.moc"
