// The session's clocks: real sleeps end and cancel; the virtual clock ends sleeps in deadline
// order as it advances and cancels them from the event loop.
#include "app/session/SessionClock.h"

#include "core/async/CancellationError.h"
#include "tests/support/Settle.h"
#include "tests/support/VirtualClock.h"

#include <QTest>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// Appends `name` to `order` once the sleep ends, or "name cancelled".
QCoro::Task<> sleeper(SessionClock& clock, std::chrono::milliseconds duration, CancellationToken token, QString name,
                      QStringList& order)
{
    // A cancelled sleep throws out of the co_await, so each outcome leaves one line in `order`;
    // another exception type would leave none. Both references must outlive the coroutine.
    try {
        co_await clock.sleep(duration, std::move(token));
        order.append(name);
    } catch (const CancellationError&) {
        order.append(name + QStringLiteral(" cancelled"));
    }
}

}  // namespace

class SessionClockTest : public QObject {
    Q_OBJECT

private slots:
    void systemSleepsEndAndCancel()
    {
        const auto clock = SessionClock::system();
        QVERIFY(settle(clock->sleep(5ms, CancellationToken::none())).value);

        CancellationToken token;
        QStringList order;
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle, so the test can go on to cancel the token.
        sleeper(*clock, 10min, token, QStringLiteral("long"), order);
        QVERIFY(order.isEmpty());
        token.cancel();
        QTRY_COMPARE(order, QStringList{QStringLiteral("long cancelled")});

        CancellationToken already;
        already.cancel();
        // With a token cancelled beforehand the sleep must fail at once; waiting out its 10
        // minutes would hang the test.
        QVERIFY(settle(clock->sleep(10min, already)).errorAs<CancellationError>());
    }

    void virtualSleepsEndInDeadlineOrder()
    {
        VirtualClock clock;
        const QDateTime start = clock.now();
        const MonotonicInstant monotonicStart = clock.monotonicNow();
        QStringList order;
        sleeper(clock, 8s, CancellationToken::none(), QStringLiteral("8s"), order);
        sleeper(clock, 4s, CancellationToken::none(), QStringLiteral("4s"), order);
        sleeper(clock, 4s, CancellationToken::none(), QStringLiteral("4s again"), order);
        CancellationToken token;
        sleeper(clock, 540s, token, QStringLiteral("540s"), order);
        QCOMPARE(clock.sleeperCount(), 4);

        // One millisecond short of the earliest deadline, so nothing may end yet.
        clock.advance(3999ms);
        QVERIFY(order.isEmpty());
        // 3999 + 5000 = 8999 ms, which passes both the 4 s and the 8 s deadlines in one step. The
        // two equal deadlines keep the order in which they were started.
        clock.advance(5s);
        QCOMPARE(order, (QStringList{QStringLiteral("4s"), QStringLiteral("4s again"), QStringLiteral("8s")}));
        QCOMPARE(clock.now(), start.addMSecs(8999));
        QCOMPARE(clock.monotonicNow() - monotonicStart, std::chrono::milliseconds(8999));

        token.cancel();
        QVERIFY(!order.contains(QStringLiteral("540s cancelled")));  // not inside cancel()
        QTRY_COMPARE(order.last(), QStringLiteral("540s cancelled"));
        QCOMPARE(clock.sleeperCount(), 0);

        // A wall-clock step moves no sleep.
        sleeper(clock, 1s, CancellationToken::none(), QStringLiteral("1s"), order);
        // A deadline kept in wall time would already have passed after this jump of a day; the
        // sleeper still has to wait for advance().
        clock.setWallTime(start.addDays(1));
        QCOMPARE(clock.sleeperCount(), 1);
        clock.advance(1s);
        QCOMPARE(order.last(), QStringLiteral("1s"));
    }
};

QTEST_MAIN(SessionClockTest)
#include "tst_sessionclock.moc"
