/*
 * Builds history, dictionary and usage records from a small number and a time, and reads, writes
 * and inspects raw files for the tests. The number becomes the record's id, so the same number
 * gives the same id each time. Fields a caller does not pass get fixed values, which keeps the
 * records repeatable between runs.
 */
#pragma once

#include "core/model/history/HistoryEntry.h"
#include "core/model/dictionary/DictionaryEntry.h"
#include "core/model/ai/AIUsageRecord.h"

#include <QFile>
#include <QTimeZone>

#include <sys/stat.h>

// Small builders for the records the storage tests keep.
namespace fixtures {

// Pads n with zeros to the 12 decimal digits of the last group, so uuid(7) ends in 000000000007
// and a test can read the number back from the id.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline QDateTime at(qint64 secondsSinceEpoch) { return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, QTimeZone::utc()); }

inline sovri::HistoryEntry historyEntry(int n, qint64 createdAt, QString finalText = QStringLiteral("text"),
                                        QString applicationName = QStringLiteral("Editor"))
{
    return sovri::HistoryEntry{.id = uuid(n),
                               .createdAt = at(createdAt),
                               .rawText = QStringLiteral("raw"),
                               .finalText = std::move(finalText),
                               .duration = 1.5,
                               .applicationName = std::move(applicationName)};
}

// The replacement is the phrase with "!" added, so the two differ. The default update time is
// later than the fixed creation time.
inline sovri::DictionaryEntry dictionaryEntry(int n, QString phrase, qint64 updatedAt = 1'700'000'000,
                                              std::optional<QString> application = std::nullopt)
{
    return sovri::DictionaryEntry{.id = uuid(n),
                                  .phrase = phrase,
                                  .replacement = phrase + QStringLiteral("!"),
                                  .applicationBundleIdentifier = std::move(application),
                                  .createdAt = at(1'600'000'000),
                                  .updatedAt = at(updatedAt)};
}

inline sovri::AIUsageRecord usageRecord(int n, QDateTime date)
{
    return sovri::AIUsageRecord(uuid(n), std::move(date), sovri::AIUsageFeature::dictate, sovri::RemoteProviderKind::deepSeek,
                                QStringLiteral("deepseek-chat"), std::nullopt, 420, true);
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A failed call gives
// -1, which no real mode can equal.
inline int modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the file or replaces its whole content; the parent folder has to exist already.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

}  // namespace fixtures
