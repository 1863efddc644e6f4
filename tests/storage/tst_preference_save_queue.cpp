/*
 * Drives a PreferenceSaveQueue through short scripts and checks, after each operation, what it
 * hands back and what it then holds as confirmed, in flight and queued. The preferences used are
 * told apart by a single counter, so a plain number can stand for a whole value. A script runs on
 * one queue from start to end, so a step starts from the state the step before it left.
 */
#include "core/storage/repositories/PreferenceSaveQueue.h"

#include <QTest>

using namespace sovri;

namespace {

// The other settings keep their defaults, so equal indexes give equal preferences.
UserPreferences withIndex(qint64 index)
{
    UserPreferences preferences;
    preferences.handsFreeStopHintUseCount = index;
    return preferences;
}

}  // namespace

class PreferenceSaveQueueTest : public QObject {
    Q_OBJECT

private slots:
    // Each step: an operation on a value (enqueue, rewrite, didSave, didFail, reset), the value it must hand back (-1: nothing), then the
    // confirmed, in-flight and queued values afterwards (-1: absent).
    void followsTheStateTable_data()
    {
        QTest::addColumn<QString>("script");
        // S = 0 is the stored value.
        QTest::newRow("equal to confirmed while idle") << "e0:-/0,-,-";
        // 1 is handed back to be written; 2 and then 3 wait behind it, 3 taking the place of 2.
        // Once 1 is saved, 3 is handed back, and 2 never is.
        QTest::newRow("burst ends in the newest") << "e1:1/0,1,- e2:-/0,1,2 e3:-/0,1,3 s1:3/1,3,- s3:-/3,-,-";
        QTest::newRow("back to the in-flight value drops the pending one") << "e1:1/0,1,- e2:-/0,1,2 e1:-/0,1,- s1:-/1,-,-";
        // 0 equals the confirmed value, yet it cannot be dropped: 1 is in flight and its success
        // will replace 0, so 0 has to be written again after it.
        QTest::newRow("back to the stored value is still written") << "e1:1/0,1,- e0:-/0,1,0 s1:0/1,0,- s0:-/0,-,-";
        // The failure hands back 0, the confirmed value, and the queued 2 is not tried.
        QTest::newRow("failure falls back and drops the pending one") << "e1:1/0,1,- e2:-/0,1,2 f1:0/0,-,-";
        QTest::newRow("stale completion changes nothing") << "e1:1/0,1,- s2:-/0,1,- f2:-/0,1,-";
        QTest::newRow("reports while idle change nothing") << "s1:-/0,-,- f1:-/0,-,-";
        // 5 becomes the confirmed value and the other two are cleared, so the late report for 1
        // finds nothing in flight to match.
        QTest::newRow("reset during a save") << "e1:1/0,1,- e2:-/0,1,2 r5:-/5,-,- s1:-/5,-,-";
        // Unlike the enqueue of the same value in the first row, this hands 0 back to be written.
        QTest::newRow("rewrite of the stored value while idle") << "w0:0/0,0,- s0:-/0,-,-";
        QTest::newRow("rewrite during a save queues as usual") << "e1:1/0,1,- w2:-/0,1,2 w1:-/0,1,-";
    }
    void followsTheStateTable()
    {
        QFETCH(QString, script);
        PreferenceSaveQueue queue(withIndex(0));
        const auto optionalIndex = [](const std::optional<UserPreferences>& value) {
            return value ? value->handsFreeStopHintUseCount : -1;
        };
        // "-" and an absent optional both become -1, which is free for this because the scripts
        // use no negative index.
        const auto parse = [](QStringView text) { return text == u"-" ? qint64(-1) : text.toLongLong(); };
        for (const QString& step : script.split(QLatin1Char(' '))) {
            const QChar operation = step.at(0);
            // In "e1:1/0,1,-" the value is 1, the text between the letter and the colon; the
            // expected result is the 1 before the slash, and the state is 0, 1 and "-".
            const qint64 value = step.mid(1, step.indexOf(QLatin1Char(':')) - 1).toLongLong();
            const QString expectations = step.mid(step.indexOf(QLatin1Char(':')) + 1);
            const qint64 expectedResult = parse(expectations.section(QLatin1Char('/'), 0, 0));
            const QStringList state = expectations.section(QLatin1Char('/'), 1).split(QLatin1Char(','));

            std::optional<UserPreferences> result;
            if (operation == QLatin1Char('e'))
                result = queue.enqueue(withIndex(value));
            else if (operation == QLatin1Char('s'))
                result = queue.didSave(withIndex(value));
            else if (operation == QLatin1Char('f'))
                result = queue.didFail(withIndex(value));
            else if (operation == QLatin1Char('w'))
                result = queue.rewrite(withIndex(value));
            else
                queue.reset(withIndex(value));
            QVERIFY2(optionalIndex(result) == expectedResult, qPrintable(step));
            QVERIFY2(queue.confirmed().handsFreeStopHintUseCount == parse(state.at(0)), qPrintable(step));
            QVERIFY2(optionalIndex(queue.inFlight()) == parse(state.at(1)), qPrintable(step));
            QVERIFY2(optionalIndex(queue.queued()) == parse(state.at(2)), qPrintable(step));
        }
    }

    void newestIsQueuedThenInFlightThenConfirmed()
    {
        // Neither save is reported done, so 1 stays in flight while 2 is queued, and newest()
        // moves on with each enqueue.
        PreferenceSaveQueue queue(withIndex(0));
        QCOMPARE(queue.newest(), withIndex(0));
        queue.enqueue(withIndex(1));
        QCOMPARE(queue.newest(), withIndex(1));
        queue.enqueue(withIndex(2));
        QCOMPARE(queue.newest(), withIndex(2));
    }
};

QTEST_GUILESS_MAIN(PreferenceSaveQueueTest)
#include "tst_preference_save_queue.moc"
