// How long the start-up migration check costs when there is nothing to move.
#include "core/storage/Storage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace sovri;

namespace {

// Averages 2000 calls, so one call's cost stands well above the timer's resolution. 10,000,000 ns
// in all would print as 5.0 µs per start.
void measure(const char* label, const QString& parent, const std::function<void()>& prepare)
{
    const ApplicationPaths source(parent + QStringLiteral("/com.dolvane.quorrel"));
    const ApplicationPaths destination(parent + QStringLiteral("/app.sovri.mac"));
    // Runs before the timer starts, so creating the folders is not counted.
    prepare();
    const ApplicationDataMigrator migrator;
    constexpr int runs = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        migrator.migrateIfNeeded(source, destination);
    std::printf("%-28s %8.1f µs per start\n", label, double(timer.nsecsElapsed()) / runs / 1000.0);
}

}  // namespace

int main()
{
    QTemporaryDir temporary;
    const QString root = temporary.path();

    // Each case has a parent folder of its own, so what one leaves on disk can't reach the next.
    // Nothing creates /a.
    measure("neither folder", root + QStringLiteral("/a"), [] {});
    measure("current folder only", root + QStringLiteral("/b"), [&] {
        QDir().mkpath(root + QStringLiteral("/b/app.sovri.mac"));
    });
    measure("already migrated", root + QStringLiteral("/c"), [&] {
        QDir().mkpath(root + QStringLiteral("/c/com.dolvane.quorrel"));
        QFile file(root + QStringLiteral("/c/com.dolvane.quorrel/history.json"));
        file.open(QIODevice::WriteOnly);
        file.write("[]");
        // Closing writes out the buffered bytes before the migrator looks at the folder.
        file.close();
        // The first migration happens untimed; the timed calls meet the folders as it left them.
        ApplicationDataMigrator().migrateIfNeeded(ApplicationPaths(root + QStringLiteral("/c/com.dolvane.quorrel")),
                                                  ApplicationPaths(root + QStringLiteral("/c/app.sovri.mac")));
    });
    return 0;
}
