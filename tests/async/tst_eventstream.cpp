/*
 * Checks a stream that carries values from producers on any thread to one awaiting consumer.
 * Values pushed through a producer wait in a buffer whose policy decides what happens when it is
 * full, and next() hands them out in order until the stream ends with an empty optional or an
 * error. The end comes from finish(), from finishWithError() or from the loss of the last producer
 * copy, and buffered values are delivered before it. Cancelling a wait ends that wait alone, not
 * the stream.
 */
#include "core/async/CancellationError.h"
#include "core/async/EventStream.h"

#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace sovri;

namespace {

// Drains a stream into a list; the error it ends with, if any, lands in `error`.
QCoro::Task<> drain(EventStream<int>& stream, std::vector<int>& values, QString& error)
{
    try {
        // The loop tests the optional, not the number in it, so a value of 0 does not end it.
        while (auto value = co_await stream.next())
            values.push_back(*value);
    } catch (const std::runtime_error& failure) {
        error = QString::fromUtf8(failure.what());
    }
}

// Names the producing thread and the position in its own series, so order can be checked per
// producer.
struct Tagged {
    int producer;
    int sequence;
};

}  // namespace

class EventStreamTest : public QObject {
    Q_OBJECT

private slots:
    void valuesArriveInOrderThenTheEnd()
    {
        auto [stream, producer] = EventStream<int>::make(EventStreamBuffering::unbounded());
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(producer.push(i), EventStreamPush::enqueued);
        producer.finish();
        // A push after the end is refused with a status rather than an exception, and the 6 does
        // not show up below.
        QCOMPARE(producer.push(6), EventStreamPush::terminated);
        std::vector<int> values;
        QString error;
        QCoro::waitFor(drain(stream, values, error));
        QCOMPARE(values, (std::vector<int>{1, 2, 3, 4, 5}));
        QVERIFY(error.isEmpty());
        // The end stays the end.
        QCOMPARE(QCoro::waitFor(stream.next()), std::optional<int>());
    }

    void anErrorEndsTheStreamAfterTheBufferedValues()
    {
        auto [stream, producer] = EventStream<int>::make(EventStreamBuffering::unbounded());
        producer.push(1);
        producer.push(2);
        // The error is queued behind 1 and 2, so the consumer receives both before next() throws.
        producer.finishWithError(std::runtime_error("microphone gone"));
        producer.finish();  // a later finish changes nothing
        std::vector<int> values;
        QString error;
        QCoro::waitFor(drain(stream, values, error));
        QCOMPARE(values, (std::vector<int>{1, 2}));
        QCOMPARE(error, QStringLiteral("microphone gone"));
    }

    void producersOnOtherThreadsWakeTheWaitingConsumerOnItsThread()
    {
        constexpr int producers = 4;
        constexpr int perProducer = 2000;
        auto [stream, producer] = EventStream<Tagged>::make(EventStreamBuffering::unbounded());
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            // The init-capture gives each thread a producer copy of its own, which goes away with
            // the thread's function. The stream therefore stays open until the last thread is
            // done.
            threads.emplace_back([producer = producer, p] {
                for (int i = 0; i < perProducer; ++i) {
                    producer.push({p, i});
                    // The short pauses let the consumer empty the buffer now and then, so that it
                    // really has to be woken from a wait.
                    if (i % 500 == 0)
                        QThread::usleep(200);
                }
            });
        }
        // Dropping the last producer copy ends the stream.
        { auto last = std::move(producer); }

        // Holds the next sequence expected from each producer. The threads may interleave freely,
        // so no order between producers is checked.
        std::vector<int> nextOf(producers, 0);
        bool inOrder = true;
        bool stayedOnThread = true;
        int received = 0;
        QThread* consumer = QThread::currentThread();
        // The lambda object holding the captures is a temporary that lives until waitFor returns,
        // so the references stay valid while the coroutine is suspended.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            while (auto value = co_await stream.next()) {
                inOrder = inOrder && value->sequence == nextOf[value->producer]++;
                stayedOnThread = stayedOnThread && QThread::currentThread() == consumer;
                ++received;
            }
        }());
        // Joining after the drain is enough, as an unbounded buffer does not hold a producer back.
        // The total is 4 * 2000 = 8000 values.
        for (auto& thread : threads)
            thread.join();
        QVERIFY(inOrder);
        QVERIFY(stayedOnThread);
        QCOMPARE(received, producers * perProducer);
    }

    void aFullBufferKeepsTheOldestAndReportsTheDrop_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("pushed");
        // The first row drops 600 - 512 = 88 values; the second keeps one of three and drops two.
        QTest::newRow("speech audio") << 512 << 600;
        QTest::newRow("one slot") << 1 << 3;
    }
    void aFullBufferKeepsTheOldestAndReportsTheDrop()
    {
        QFETCH(int, limit);
        QFETCH(int, pushed);
        auto [stream, producer] = EventStream<int>::make(EventStreamBuffering::keepingOldest(limit));
        int enqueued = 0;
        int dropped = 0;
        for (int i = 0; i < pushed; ++i) {
            const EventStreamPush result = producer.push(i);
            (result == EventStreamPush::enqueued ? enqueued : dropped) += 1;
            // With this policy the new value is the one dropped, so pushes succeed exactly while i
            // is below the limit.
            QCOMPARE(result, i < limit ? EventStreamPush::enqueued : EventStreamPush::dropped);
        }
        QCOMPARE(enqueued, limit);
        QCOMPARE(stream.droppedCount(), qsizetype(pushed - limit));
        // Taking one value makes room for exactly one more.
        QCOMPARE(QCoro::waitFor(stream.next()), std::optional<int>(0));
        QCOMPARE(producer.push(-1), EventStreamPush::enqueued);
        QCOMPARE(producer.push(-2), EventStreamPush::dropped);
        producer.finish();
        std::vector<int> values;
        QString error;
        QCoro::waitFor(drain(stream, values, error));
        std::vector<int> expected;
        // Value 0 has been taken already. For a limit of 512 this leaves 1 to 511 and then -1; for
        // a limit of 1 the loop adds nothing and -1 stands alone.
        for (int i = 1; i < limit; ++i)
            expected.push_back(i);
        expected.push_back(-1);
        QCOMPARE(values, expected);
    }

    void aFullMeterStreamKeepsTheNewest()
    {
        // With this policy the oldest value makes way, so each push reports enqueued even when it
        // pushes another out. Of 20 values 8 stay, 12 to 19, and the 12 evicted ones show only in
        // droppedCount().
        auto [stream, producer] = EventStream<int>::make(EventStreamBuffering::keepingNewest(8));
        for (int i = 0; i < 20; ++i)
            QCOMPARE(producer.push(i), EventStreamPush::enqueued);
        QCOMPARE(stream.droppedCount(), qsizetype(12));
        producer.finish();
        std::vector<int> values;
        QString error;
        QCoro::waitFor(drain(stream, values, error));
        QCOMPARE(values, (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19}));
    }

    void cancellingAWaitingConsumerKeepsLaterValues()
    {
        auto [stream, producer] = EventStream<int>::make(EventStreamBuffering::unbounded());
        CancellationToken token;
        // The thread's copy of the token shares its state with the one awaited below. The 20 ms
        // give the consumer time to start waiting before it is cancelled.
        std::thread canceller([token] {
            QThread::msleep(20);
            token.cancel();
        });
        bool cancelled = false;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await stream.next(token);
            } catch (const CancellationError&) {
                cancelled = true;
            }
        }());
        canceller.join();
        QVERIFY(cancelled);

        producer.push(7);
        // An already cancelled token refuses at once, even with a value waiting, and takes nothing.
        bool refused = false;
        std::optional<int> later;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await stream.next(token);
            } catch (const CancellationError&) {
                refused = true;
            }
            // The same stream is read again without a token: the 7 is still there, so neither the
            // cancelled wait nor the refused one consumed it.
            later = co_await stream.next();
        }());
        QVERIFY(refused);
        QCOMPARE(later, std::optional<int>(7));
    }

    void aGoneConsumerTerminatesTheProducers()
    {
        // The stream is moved into an inner scope and dies there with a value still buffered. The
        // producer learns of it through the status of its next push.
        auto [stream, producer] = EventStream<int>::make(EventStreamBuffering::keepingOldest(4));
        producer.push(1);
        { auto gone = std::move(stream); }
        QCOMPARE(producer.push(2), EventStreamPush::terminated);
    }
};

QTEST_GUILESS_MAIN(EventStreamTest)
#include "tst_eventstream.moc"
