/*
 * Builds entries from the caller's random generator, so equal seeds give equal texts, durations
 * and applications, while the ids differ on every run. writeRealisticHistory collects the entries
 * in memory, sorts them with the repository's own function and hands them to a JSON document
 * store.
 */
#pragma once

// Realistic history entries for the benchmarks: one to three sentences in Chinese or English, a
// few applications, a window title and a remote route, as a user's history holds them.
#include "core/model/history/HistoryEntry.h"
#include "core/storage/documents/JSONDocumentStore.h"
#include "core/storage/repositories/FileHistoryRepository.h"
#include "tests/support/Settle.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTimeZone>

namespace sovri {

inline const QStringList sentences{
    QStringLiteral("今天下午三点和产品团队开会，讨论下一个版本的发布计划。"),
    QStringLiteral("Please send the updated budget to finance before Friday."),
    QStringLiteral("我觉得这个方案可以先在小范围试用，再根据反馈调整。"),
    QStringLiteral("The deployment finished without errors, but latency went up a little."),
    QStringLiteral("记得把会议纪要同步到共享文档里，顺便更新 roadmap。"),
    QStringLiteral("Let's move the design review to Tuesday morning if that works for everyone."),
    QStringLiteral("客户反馈说导出功能太慢了，需要我们尽快看一下原因。"),
    QStringLiteral("I'll follow up with the vendor about the contract renewal next week."),
};
inline const QStringList applications{QStringLiteral("Slack"), QStringLiteral("Mail"), QStringLiteral("微信"),
                               QStringLiteral("Visual Studio Code"), QStringLiteral("Firefox")};

// `createdAt` is in seconds since the epoch, UTC. The draws happen in a fixed order (sentences,
// duration, application), so adding or moving one changes the data that a given seed yields.
inline HistoryEntry realisticEntry(QRandomGenerator& random, qint64 createdAt)
{
    QString text;
    // bounded(3) gives 0 to 2, hence one to three sentences. They are drawn independently, so one
    // can repeat, and are joined without a separator.
    const int count = 1 + int(random.bounded(3));
    for (int i = 0; i < count; ++i)
        text += sentences.at(random.bounded(sentences.size()));
    // Raw and final text are the same string here. The duration lies from 2 up to, but not
    // including, 22.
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

// A history file of `count` such entries a minute apart, in the store's order.
inline void writeRealisticHistory(const QString& path, int count, QRandomGenerator& random)
{
    QList<HistoryEntry> entries;
    // Oldest first: a count of 3 gives 1'700'000'000, 1'700'000'060 and 1'700'000'120.
    for (int i = 0; i < count; ++i)
        entries.append(realisticEntry(random, 1'700'000'000 + i * 60));
    JSONDocumentStore<QList<HistoryEntry>> seed(path, [] { return QList<HistoryEntry>(); });
    FileHistoryRepository::sortIntoRepositoryOrder(entries);
    awaitTask(seed.write(entries));
}

}  // namespace sovri
