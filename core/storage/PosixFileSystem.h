#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

namespace sovri {

// What a file-system entry is, read without following a final symbolic link.
enum class FileType {
    directory,
    regular,
    symbolicLink,
    other,
};

struct ItemAttributes {
    FileType type = FileType::other;
    quint64 size = 0;
    quint64 deviceNumber = 0;  // st_dev
    quint64 fileNumber = 0;    // st_ino
    mode_t permissions = 0;    // the permission bits alone
    QDateTime modificationDate;

    bool operator==(const ItemAttributes&) const = default;
};

// The file operations storage and the data migration need, as plain POSIX calls. Nothing here
// follows a symbolic link unless its name says so: links are listed, moved and removed as links.
// Every failure throws FileSystemError with the system's error number.
//
// The operations are virtual so that a test can make one of them fail; the program uses shared().
class PosixFileSystem {
public:
    virtual ~PosixFileSystem() = default;

    static PosixFileSystem& shared();

    // The folder part of a path ("." without a slash, "/" at the root), and the last part.
    static QString parentOf(const QString& path);
    static QString lastComponent(const QString& path);

    // lstat: absent when nothing exists at the path (a dangling link exists).
    virtual std::optional<ItemAttributes> attributes(const QString& path);
    // lstat that treats a missing item as an error.
    ItemAttributes requireAttributes(const QString& path);
    bool exists(const QString& path);
    // stat, following links: a dangling link is absent, a link to a folder counts as a folder.
    virtual bool existsFollowingLinks(const QString& path);
    virtual bool isDirectoryFollowingLinks(const QString& path);

    // mkdir; with `intermediates` missing parents are made too and an existing folder is no error.
    // `permissions` is applied exactly to every folder this call creates; without it the process's
    // umask decides.
    virtual void createDirectory(const QString& path, bool intermediates,
                                 std::optional<mode_t> permissions = std::nullopt);
    // chmod of the item at the path (following a final link, as chmod does).
    virtual void setPermissions(const QString& path, mode_t permissions);

    // Entry names of a folder, hidden ones included, without "." and "..", in no particular order.
    virtual QStringList contentsOfDirectory(const QString& path);

    // Fails with EEXIST when anything exists at `to`, also where the file system lacks
    // RENAME_NOREPLACE (see moveWithoutReplacing).
    virtual void moveItem(const QString& from, const QString& to);
    // unlink, or rmdir for a folder; never recursive.
    virtual void removeItem(const QString& path);

    // Temporary file (0600) in the target's folder, written, fsync'ed and renamed over the target.
    virtual void writeAtomically(const QString& path, const QByteArray& bytes);
    // Removes the temporaries that writes of `path` cut short left beside it; what cannot be
    // removed stays. Only for the file's one writer, under a lock of its own: another writer's
    // temporary would go as well.
    void removeLeftoverTemporaries(const QString& path);
    // O_CREAT|O_EXCL: fails with EEXIST when anything exists at the path, never replaces it.
    // Without `flushToDisk` the file may not survive a power loss: right for a lock, which means
    // nothing once its process is gone, and much cheaper.
    virtual void writeExclusively(const QString& path, const QByteArray& bytes, bool flushToDisk = true);
    // A whole small file (records, not recordings), not through a final link.
    virtual QByteArray readFile(const QString& path);
    // readlink.
    virtual QString symbolicLinkDestination(const QString& path);

    // Sequential reads of one regular file in bounded chunks; closes on destruction.
    class Reader {
    public:
        explicit Reader(const QString& path);  // throws FileSystemError
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // Up to `maximum` bytes; fewer only at the end of the file; empty at its end.
        QByteArray read(qsizetype maximum);

    private:
        QString m_path;
        int m_descriptor = -1;
    };
};

}  // namespace sovri
