// Cost of the history document as it grows: every save rewrites the whole file.
// Prints the median of several runs for a new entry's save, the first save after a cold load (which
// encodes every entry once), the first page, a page with a search text (from the cache) and a cold
// load, for histories of 1,000 and 10,000 entries.

#include "core/storage/repositories/FileHistoryRepository.h"
#include "tests/support/Settle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

using namespace sovri;

namespace {

const QStringList sentences{
    QStringLiteral("今天下午三点和产品团队开会，讨论下一个版本的发布计划。"),
    QStringLiteral("Please send the updated budget to finance before Friday."),
    QStringLiteral("我觉得这个方案可以先在小范围试用，再根据反馈调整。"),
    QStringLiteral("The deployment finished without errors, but latency went up a little."),
    QStringLiteral("记得把会议纪要同步到共享文档里，顺便更新 roadmap。"),
    QStringLiteral("Let's move the design review to Tuesday morning if that works for everyone."),
    QStringLiteral("客户反馈说导出功能太慢了，需要我们尽快看一下原因。"),
    QStringLiteral("I'll follow up with the vendor about the contract renewal next week."),
};
const QStringList applications{QStringLiteral("Slack"), QStringLiteral("Mail"), QStringLiteral("微信"),
                               QStringLiteral("Visual Studio Code"), QStringLiteral("Firefox")};

HistoryEntry realisticEntry(QRandomGenerator& random, qint64 createdAt)
{
    QString text;
    const int count = 1 + int(random.bounded(3));
    for (int i = 0; i < count; ++i)
        text += sentences.at(random.bounded(sentences.size()));
    HistoryEntry entry{.id = QUuid::createUuid(),
                       .createdAt = QDateTime::fromSecsSinceEpoch(createdAt, QTimeZone::utc()),
                       .rawText = text,
                       .finalText = text,
                       .duration = 2.0 + random.bounded(20.0),
                       .applicationName = applications.at(random.bounded(applications.size())),
                       .bundleIdentifier = QStringLiteral("org.example.app"),
                       .windowTitle = QStringLiteral("草稿 — Draft"),
                       .processingRoute = HistoryProcessingRoute::remote,
                       .modelIdentifier = QStringLiteral("deepseek-chat")};
    return entry;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template<typename Body> double medianMilliseconds(int runs, Body body)
{
    std::vector<double> timings;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        timings.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(timings);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QRandomGenerator random(42);
    std::printf("%-8s %12s %12s %12s %14s %12s %10s\n", "entries", "save (ms)", "first (ms)", "page (ms)",
                "search (ms)", "load (ms)", "file (KB)");
    for (int size : {1000, 10000}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("history.json"));
        QList<HistoryEntry> entries;
        for (int i = 0; i < size; ++i)
            entries.append(realisticEntry(random, 1'700'000'000 + i * 60));
        {
            JSONDocumentStore<QList<HistoryEntry>> seed(path, [] { return QList<HistoryEntry>(); });
            FileHistoryRepository::sortIntoRepositoryOrder(entries);
            awaitTask(seed.write(entries));
        }

        FileHistoryRepository repository(path);
        awaitTask(repository.entries());  // warm the cache
        qint64 next = 1'800'000'000;
        const double save = medianMilliseconds(9, [&] { awaitTask(repository.save(realisticEntry(random, next++))); });
        const double page = medianMilliseconds(21, [&] { awaitTask(repository.page(HistoryPageRequest())); });
        const double search = medianMilliseconds(21, [&] {
            awaitTask(repository.page(HistoryPageRequest(0, HistoryPageRequest::defaultLimit, QStringLiteral("ROADMAP"))));
        });
        const double load = medianMilliseconds(9, [&] {
            FileHistoryRepository cold(path);
            awaitTask(cold.page(HistoryPageRequest()));
        });
        std::vector<double> firstSaves;
        for (int i = 0; i < 5; ++i) {
            FileHistoryRepository cold(path);
            awaitTask(cold.page(HistoryPageRequest()));
            const HistoryEntry entry = realisticEntry(random, next++);
            QElapsedTimer timer;
            timer.start();
            awaitTask(cold.save(entry));
            firstSaves.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double firstSave = median(firstSaves);
        std::printf("%-8d %12.2f %12.2f %12.2f %14.2f %12.2f %10lld\n", size, save, firstSave, page, search, load,
                    QFileInfo(path).size() / 1024);
    }
    return 0;
}
