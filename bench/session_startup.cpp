// The session's start-up over a large history and dictionary held in memory: the time start()
// takes, and the longest the user-interface thread stays busy meanwhile, measured as the largest
// lateness of a 1 ms heartbeat timer (from start() until 200 ms after it returned, so that work it
// left queued counts too). Services other than the repositories are the tests' call-logging twins,
// which answer at once. Prints the median and the worst of several runs.

#include "app/session/AppSession.h"
#include "core/storage/memory/InMemoryDictionaryRepository.h"
#include "core/storage/memory/InMemoryDictionarySuggestionRepository.h"
#include "core/storage/memory/InMemoryHistoryRepository.h"
#include "core/storage/memory/InMemoryPreferencesRepository.h"
#include "tests/support/session/SessionTwins.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace sovri;

namespace {

constexpr int historyCount = 10000;
constexpr int dictionaryCount = 2000;
// Odd, so the median is a true middle value: index 3 of the 7 sorted figures.
constexpr int runs = 7;

const QStringList sentences{
    QStringLiteral("明天早上九点提醒我给客户回电话，确认合同里的交付日期。"),
    QStringLiteral("Could you move the design review to Thursday afternoon?"),
    QStringLiteral("这周的测试报告已经整理好了，主要问题集中在登录流程。"),
};

// The fixed seed repeats the same ages and durations at each launch of the program, while the ids
// are new each time. Ages are drawn at random, so the list is not in date order.
QList<HistoryEntry> history(const QDateTime& now)
{
    QRandomGenerator random(7);
    QList<HistoryEntry> entries;
    entries.reserve(historyCount);
    for (int i = 0; i < historyCount; ++i) {
        const QString text = sentences[i % sentences.size()];
        // Ages stay below 29 days (2,505,600 s), beside the retention of one month that measure()
        // sets. Raw and final text are the same string.
        entries.append(HistoryEntry{.id = QUuid::createUuid(),
                                    .createdAt = now.addSecs(-qint64(random.bounded(29 * 86400))),
                                    .rawText = text,
                                    .finalText = text,
                                    .duration = 2.0 + random.bounded(20.0),
                                    .applicationName = QStringLiteral("Editor %1").arg(i % 13),
                                    .audioRelativePath = QStringLiteral("%1.caf").arg(i)});
    }
    return entries;
}

// Entries lie 10 minutes apart, newest first; the last, number 1999, is 1,199,400 s or nearly 14
// days old. Every third one, starting with the first, is learned: 667 of the 2000.
QList<DictionaryEntry> dictionary(const QDateTime& now)
{
    QList<DictionaryEntry> entries;
    entries.reserve(dictionaryCount);
    for (int i = 0; i < dictionaryCount; ++i) {
        entries.append(DictionaryEntry{.id = QUuid::createUuid(),
                                       .phrase = QStringLiteral("短语%1").arg(i),
                                       .replacement = QStringLiteral("Phrase %1").arg(i),
                                       .source = i % 3 ? DictionaryEntrySource::manual : DictionaryEntrySource::learned,
                                       .createdAt = now.addSecs(-i * 600)});
    }
    return entries;
}

struct Run {
    double startMilliseconds = 0;
    double longestStallMilliseconds = 0;
};

// Builds new repositories and a new session from the same constant lists, so nothing one run
// changes carries over into the next. The heartbeat has to be ticking before start() is called, or
// a stall at its beginning would go unseen.
Run measure(const QList<HistoryEntry>& entries, const QList<DictionaryEntry>& words)
{
    SessionTwins twins;
    twins.microphoneTest->devicesScript.fallback = {AudioInputDevice(QStringLiteral("builtin"), QStringLiteral("内置麦克风"), true)};
    AppDependencies dependencies = twins.dependencies();
    dependencies.history = std::make_shared<InMemoryHistoryRepository>(entries);
    dependencies.dictionary = std::make_shared<InMemoryDictionaryRepository>(words);
    dependencies.dictionarySuggestions = std::make_shared<InMemoryDictionarySuggestionRepository>();
    UserPreferences preferences;
    preferences.hasCompletedOnboarding = true;
    preferences.historyRetention = HistoryRetention::oneMonth;
    dependencies.preferences = std::make_shared<InMemoryPreferencesRepository>(preferences);
    AppSession session(dependencies, false);

    QElapsedTimer sinceTick;
    qint64 longestLateness = 0;
    QTimer heartbeat;
    // A coarse timer may shift its ticks by design, and that shift would be counted as lateness.
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // The 1,000,000 ns are the heartbeat's 1 ms interval and have to change with it. A gap of
        // 9.4 ms between two ticks counts as 8.4 ms late; a tick that comes early gives a negative
        // value, which the maximum ignores.
        longestLateness = std::max(longestLateness, sinceTick.nsecsElapsed() - 1000000);
        sinceTick.restart();
    });
    // Settle the heartbeat before the measurement.
    heartbeat.start();
    // Ticks are delivered only inside exec(), so sinceTick is valid by the first one.
    sinceTick.start();
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    // Drops the lateness of the settling phase. sinceTick runs on from the last tick, so the next
    // gap is still measured whole.
    longestLateness = 0;

    QEventLoop loop;
    QElapsedTimer clock;
    qint64 startNanoseconds = 0;
    // Kept in a named variable because the coroutine reads its captures through the lambda object
    // after each suspension; a temporary would be gone by then. body lives until measure()
    // returns, after the loop has ended.
    auto body = [&]() -> QCoro::Task<> {
        clock.start();
        co_await session.start();
        // Elapsed time rather than processor time: whatever the event loop does while start() is
        // suspended is included.
        startNanoseconds = clock.nsecsElapsed();
        // The quit is scheduled only once start() has finished, so the loop runs for as long as
        // start() needs plus 200 ms.
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
    };
    // The first tick after start() was called measures the stall it caused, if it ran at once.
    QTimer::singleShot(0, &loop, [&] { body(); });
    loop.exec();
    heartbeat.stop();
    return {startNanoseconds / 1e6, std::max<qint64>(longestLateness, 0) / 1e6};
}

// Takes a copy to sort, which leaves the caller's vector in run order. The vector must not be
// empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the QGuiApplication, which picks its platform plugin as it is
    // constructed. A platform set by the caller is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Built once, outside the timing, so that all runs load identical entries, ids included.
    const QList<HistoryEntry> entries = history(now);
    const QList<DictionaryEntry> words = dictionary(now);

    std::vector<double> starts;
    std::vector<double> stalls;
    for (int i = 0; i < runs; ++i) {
        const Run run = measure(entries, words);
        starts.push_back(run.startMilliseconds);
        stalls.push_back(run.longestStallMilliseconds);
    }
    std::printf("session start-up over %d history and %d dictionary entries in memory, %d runs\n", historyCount,
                dictionaryCount, runs);
    // Median and worst are taken for each measure separately, so the slowest start and the longest
    // stall may come from different runs.
    std::printf("  start()                      median %8.2f ms   worst %8.2f ms\n", median(starts),
                *std::max_element(starts.begin(), starts.end()));
    std::printf("  longest UI-thread stall      median %8.2f ms   worst %8.2f ms\n", median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
