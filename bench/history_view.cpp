// The history page offscreen (software rendering) over the file store holding the store
// benchmark's entries, for 1,000 and 10,000 entries: the first page, the search "ROADMAP", the next
// page (median), the reload after a deletion (with a few pages loaded), scrolling to the end, each beside the store's own
// time for the same answer, with the longest stall of the user-interface thread meanwhile (the
// lateness of a 1 ms heartbeat); then the frame times while flicking the list.

#include "bench/support/HistoryEntries.h"
#include "app/history/HistoryPageModel.h"
#include "core/storage/repositories/FileHistoryRepository.h"
#include "tests/app/HistoryPageHarness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sovri;

namespace {

// Fires every millisecond and keeps the longest wait past its due time.
class Heartbeat {
public:
    Heartbeat()
    {
        // A precise timer aims at millisecond accuracy, so the lateness measured below comes from
        // a busy thread rather than from the timer's own slack.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // Ticks need the event loop, so a blocked thread shows up as one long gap. The lateness is
        // that gap less the 1 ms interval: ticks at 10 and 35 ms give 24.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last - 1.0);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // Moving the last tick to now keeps blocking work done before the reset from being charged to
    // the next measured step.
    void reset()
    {
        m_longest = 0;
        m_last = double(m_clock.nsecsElapsed()) / 1e6;
    }
    double longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

// Sorts its own copy. An even count gives the upper of the two middle values, so four values give
// the third; an empty list gives 0, for steps that yielded no sample.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double since(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The clock stops when the body returns, so a body that starts asynchronous work must also wait
// for its end.
template<typename Body> double timed(Body body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    return since(timer);
}

void row(const char* what, double view, double store, double stall)
{
    std::printf("  %-22s %10.1f %10.1f %12.1f\n", what, view, store, stall);
}

}  // namespace

int main(int argc, char** argv)
{
    // Both variables must be set before Qt reads them: the platform plugin is chosen while the
    // application object is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QRandomGenerator random(42);
    Heartbeat heartbeat;
    // Events are processed while waiting, so the page keeps working and the heartbeat keeps
    // ticking. Gives up after two minutes.
    const auto settleUntil = [](auto condition) { return QTest::qWaitFor(condition, 120000); };

    for (int size : {1000, 10000}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.json"));
        writeRealisticHistory(path, size, random);
        // Shared with the page below, so the direct store calls and the view read the same
        // repository, including after the deletion.
        auto repository = std::make_shared<FileHistoryRepository>(path);
        // The store's own times for the same answers, warm.
        awaitTask(repository->entries());
        const double storeFirst = timed([&] { awaitTask(repository->page(HistoryPageRequest())); });
        const double storeSearch = timed([&] {
            awaitTask(repository->page(HistoryPageRequest(0, HistoryPageRequest::defaultLimit, QStringLiteral("ROADMAP"))));
        });
        const double storeNext = timed([&] { awaitTask(repository->page(HistoryPageRequest(50, 50, QString()))); });

        HistoryPageHarness harness;
        harness.make(QStringLiteral("zh-Hans"), QStringLiteral("light"), {}, false, repository);
        AppSession& session = harness.app->session();
        std::printf("%d entries            view (ms) store (ms)  stall (ms)\n", size);

        heartbeat.reset();
        const double first = timed([&] { harness.show(); });
        row("first page", first, storeFirst, heartbeat.longest());

        QObject* page = harness.pageModel();
        heartbeat.reset();
        const double search = timed([&] {
            page->setProperty("searchText", QStringLiteral("ROADMAP"));
            // The search starts only after a delay, during which nothing is loading yet. The
            // loading flag alone could end the wait at once, so the loaded search text must match
            // too.
            settleUntil([&] { return session.loadedHistorySearch() == QStringLiteral("ROADMAP") && !session.isLoadingHistoryPage(); });
        });
        // The typing delay is taken off: 260 ms measured with a 200 ms delay prints 60. The label
        // spells the delay out and must follow the constant.
        row("search (less 200 pause)", search - HistoryPageModel::searchDelayMilliseconds, storeSearch, heartbeat.longest());

        // Clears the search outside the timing, so the next rows page through the whole history.
        page->setProperty("searchText", QString());
        settleUntil([&] { return session.loadedHistorySearch() == QString() && !session.isLoadingHistoryPage(); });
        std::vector<double> nexts;
        heartbeat.reset();
        for (int i = 0; i < 7 && session.historyHasMore(); ++i) {
            nexts.push_back(timed([&] {
                session.loadNextHistoryPage();
                // Relies on the loading flag being up by the time loadNextHistoryPage returns.
                settleUntil([&] { return !session.isLoadingHistoryPage(); });
            }));
        }
        row("next page (median)", median(nexts), storeNext, heartbeat.longest());

        const HistoryEntry doomed = session.historyEntries().value(1);
        // Taken before the deletion, so that a changed revision marks the reloaded list even if
        // loading has not begun when the wait starts.
        const quint64 revision = session.historyListRevision();
        heartbeat.reset();
        const double reload = timed([&] {
            AppSession::deleteHistoryEntryTask(&session, doomed);
            settleUntil([&] { return session.historyListRevision() != revision && !session.isLoadingHistoryPage(); });
        });
        // Times reading only, after the deletion is done, while the view's figure spans the
        // deletion as well.
        const double storeReload = timed([&] {
            awaitTask(repository->entries());
            awaitTask(repository->page(HistoryPageRequest()));
        });
        row("reload after deletion", reload, storeReload, heartbeat.longest());

        QQuickItem* list = harness.item(QStringLiteral("historyList"));
        heartbeat.reset();
        const double toEnd = timed([&] {
            while (session.historyHasMore()) {
                const qsizetype before = session.historyEntries().size();
                QMetaObject::invokeMethod(list, "positionViewAtEnd");
                // Each jump to the end must bring in more entries before the next one; waiting for
                // growth covers a load that starts late.
                settleUntil([&] { return !session.isLoadingHistoryPage() && session.historyEntries().size() > before; });
            }
        });
        row("scroll to the end", toEnd, 0, heartbeat.longest());

        // Flicking: the list moves a little each frame, from the top.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        std::vector<double> frames;
        QElapsedTimer frameClock;
        frameClock.start();
        double last = since(frameClock);
        const QMetaObject::Connection swapped =
            QObject::connect(harness.window.get(), &QQuickWindow::frameSwapped, [&] {
                const double now = since(frameClock);
                frames.push_back(now - last);
                last = now;
            });
        heartbeat.reset();
        for (int i = 0; i < 240; ++i) {
            list->setProperty("contentY", list->property("contentY").toDouble() + 60);
            QTest::qWait(16);
        }
        // The handler writes to locals that are destroyed before the harness and its window, so it
        // must be detached before this scope ends.
        QObject::disconnect(swapped);
        const double longestFrame = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
        std::printf("  %-22s median %.1f ms, longest %.1f ms over %zu frames, stall %.1f ms\n", "flicking frames",
                    median(frames), longestFrame, frames.size(), heartbeat.longest());
    }
    return 0;
}
