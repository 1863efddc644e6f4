// Cost of the history document as it grows: every save rewrites the whole file.
// Prints the median of several runs for a new entry's save, the first save after a cold load (which
// encodes every entry once), the first page, a page with a search text (from the cache) and a cold
// load, for histories of 1,000 and 10,000 entries.

#include "bench/support/HistoryEntries.h"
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
        writeRealisticHistory(path, size, random);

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
