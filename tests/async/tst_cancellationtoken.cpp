/*
 * Checks that cancelling a token runs its registered callbacks once, on the thread that cancels. A
 * registration returned by onCancel keeps its callback alive, so the tests hold it in a local for
 * as long as the callback should count. Copies of a token share one state, while none() gives a
 * token that cannot be cancelled.
 */
#include "core/async/CancellationError.h"
#include "core/async/CancellationToken.h"

#include <QTest>

#include <thread>

using namespace sovri;

class CancellationTokenTest : public QObject {
    Q_OBJECT

private slots:
    void callbacksRunOnceOnTheFirstCancel()
    {
        CancellationToken token;
        int first = 0;
        int second = 0;
        // Both registrations are kept in variables, because a dropped one would take its callback
        // with it.
        auto a = token.onCancel([&] { ++first; });
        auto b = token.onCancel([&] { ++second; });
        QVERIFY(!token.isCancelled());
        QVERIFY(token.cancel());
        // The return value tells the call that did the cancelling from later ones, which change
        // nothing.
        QVERIFY(!token.cancel());
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        QVERIFY(token.isCancelled());
    }

    void registeringAfterCancelRunsAtOnce()
    {
        CancellationToken token;
        token.cancel();
        bool ran = false;
        auto registration = token.onCancel([&] { ran = true; });
        QVERIFY(ran);
    }

    void aDroppedRegistrationNeverRuns()
    {
        CancellationToken token;
        bool kept = false;
        bool dropped = false;
        auto keep = token.onCancel([&] { kept = true; });
        {
            // Two ways to drop a registration are tried: the end of a scope here, and an explicit
            // reset below.
            auto registration = token.onCancel([&] { dropped = true; });
        }
        auto reset = token.onCancel([&] { dropped = true; });
        reset.reset();
        token.cancel();
        QVERIFY(kept);
        QVERIFY(!dropped);
    }

    void copiesShareOneCancellation()
    {
        CancellationToken owner;
        const CancellationToken work = owner;
        QCOMPARE(work, owner);
        // Equality means a shared state: two fresh tokens differ although neither is cancelled.
        QVERIFY(work != CancellationToken());
        work.throwIfCancelled();
        owner.cancel();
        QVERIFY(work.isCancelled());
        QVERIFY_THROWS_EXCEPTION(CancellationError, work.throwIfCancelled());
    }

    void noneIsNeverCancelled()
    {
        const CancellationToken token = CancellationToken::none();
        bool ran = false;
        // Registering on such a token is allowed, but the callback has nothing that could trigger
        // it.
        auto registration = token.onCancel([&] { ran = true; });
        QVERIFY(!token.canBeCancelled());
        QVERIFY(!token.cancel());
        QVERIFY(!token.isCancelled());
        QVERIFY(!ran);
    }

    void callbacksRunOnTheCancellingThread()
    {
        CancellationToken token;
        std::thread::id ranOn;
        auto registration = token.onCancel([&] { ranOn = std::this_thread::get_id(); });
        std::thread::id cancelledOn;
        std::thread canceller([&] {
            cancelledOn = std::this_thread::get_id();
            token.cancel();
        });
        // The join orders the thread's writes before the reads below, so the plain ids need no
        // lock.
        canceller.join();
        QCOMPARE(ranOn, cancelledOn);
        QVERIFY(ranOn != std::this_thread::get_id());
    }
};

QTEST_GUILESS_MAIN(CancellationTokenTest)
#include "tst_cancellationtoken.moc"
