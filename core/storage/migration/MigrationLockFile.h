#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace sovri {

// The migration's lock file, held open under an exclusive flock for as long as a run owns it. The
// flock tells a live owner from a crash leftover, and it makes removing a stale lock safe: whoever
// holds the file's flock is the only one that may remove it, so the name cannot come to mean another
// file between the check and the unlink. Every failure throws FileSystemError.
class MigrationLockFile {
public:
    // Creates the file (never replacing anything: EEXIST when a file of that name exists), holds it
    // and writes the bytes.
    static MigrationLockFile create(const QString& path, const QByteArray& bytes);
    // Holds the regular file now at the path without waiting: EWOULDBLOCK when a live process holds
    // it; absent when nothing is there any more.
    static std::optional<MigrationLockFile> holdExisting(const QString& path);

    ~MigrationLockFile();  // closes the file, which releases the flock
    MigrationLockFile(MigrationLockFile&& other) noexcept;
    MigrationLockFile& operator=(MigrationLockFile&&) = delete;
    MigrationLockFile(const MigrationLockFile&) = delete;
    MigrationLockFile& operator=(const MigrationLockFile&) = delete;

    const QString& path() const { return m_path; }
    // The held file's modification date.
    QDateTime modificationDate() const;
    // Whether the path still names the held file.
    bool isAtItsPath() const;
    // Unlinks the path when it still names the held file, and does nothing otherwise.
    void removeFromItsPath() const;

private:
    MigrationLockFile(QString path, int descriptor);

    QString m_path;
    int m_descriptor = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

}  // namespace sovri
