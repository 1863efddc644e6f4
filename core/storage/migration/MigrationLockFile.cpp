/*
 * Creates a lock file or takes hold of an existing one with POSIX calls, and binds the held
 * descriptor to its path by device and inode number. Both factories hand the new descriptor to the
 * private constructor straight after opening it, so a later throw closes it. The numbers recorded
 * there are what a later look at the path is compared with, and removal goes through that
 * comparison. Closing the descriptor gives up the flock but leaves the file in place, so a
 * finished owner has to remove the name first.
 */
#include "core/storage/migration/MigrationLockFile.h"

#include "core/storage/FileSystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sovri {

namespace {

QByteArray nativeName(const QString& path) { return QFile::encodeName(path); }

// flock, retried when a signal interrupts the wait; the error number, or 0.
int lockExclusively(int descriptor, bool wait)
{
    while (::flock(descriptor, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

}  // namespace

MigrationLockFile::MigrationLockFile(QString path, int descriptor) : m_path(std::move(path)), m_descriptor(descriptor)
{
    // The destructor does not run when a constructor throws, so the failing path closes the
    // descriptor itself, after saving errno, which close may overwrite.
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0) {
        const int error = errno;
        ::close(m_descriptor);
        throw FileSystemError(error, m_path);
    }
    m_device = status.st_dev;
    m_inode = status.st_ino;
}

// The source is left with descriptor -1, which its destructor skips; otherwise the same descriptor
// would be closed twice and the flock lost with the first close.
MigrationLockFile::MigrationLockFile(MigrationLockFile&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_device(other.m_device),
      m_inode(other.m_inode)
{
}

MigrationLockFile::~MigrationLockFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

MigrationLockFile MigrationLockFile::create(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = nativeName(path);
    // O_CLOEXEC matters for the lock too: a flock belongs to the open file, so a descriptor
    // inherited by a started program would keep it held after this one is closed.
    const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw FileSystemError(errno, path);
    MigrationLockFile lock(path, descriptor);
    // Another start may hold the new file for a moment while it sees how old it is.
    int error = lockExclusively(descriptor, true);
    const char* data = bytes.constData();
    // A write may take only part of the bytes: of 100 with 60 taken, the next round starts at byte
    // 60 with 40 left. A failed lock skips the loop.
    for (qsizetype left = bytes.size(); error == 0 && left > 0;) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        data += written;
        left -= written;
    }
    if (error != 0) {
        ::unlink(name.constData());
        throw FileSystemError(error, path);
    }
    return lock;
}

std::optional<MigrationLockFile> MigrationLockFile::holdExisting(const QString& path)
{
    // Non-blocking, so that a FIFO put in its place cannot hang the start.
    const int descriptor = ::open(nativeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw FileSystemError(errno, path);
    }
    MigrationLockFile lock(path, descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        throw FileSystemError(errno, path);
    // O_NOFOLLOW has already refused a final link; this turns away directories, FIFOs and devices.
    if (!S_ISREG(status.st_mode))
        throw FileSystemError(EINVAL, path);
    if (const int error = lockExclusively(descriptor, false); error != 0)
        throw FileSystemError(error, path);
    return lock;
}

QDateTime MigrationLockFile::modificationDate() const
{
    struct stat status {};
    if (::fstat(m_descriptor, &status) != 0)
        throw FileSystemError(errno, m_path);
    // Nanoseconds are cut to whole milliseconds: 5 s and 250999999 ns give 5250.
    return QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + qint64(status.st_mtim.tv_nsec) / 1000000, Qt::UTC);
}

bool MigrationLockFile::isAtItsPath() const
{
    struct stat status {};
    // lstat looks at the name itself, so a symbolic link put there counts as another file even if
    // it points to the held one.
    if (::lstat(nativeName(m_path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return false;
        throw FileSystemError(errno, m_path);
    }
    return status.st_dev == m_device && status.st_ino == m_inode;
}

void MigrationLockFile::removeFromItsPath() const
{
    // Whoever else follows this protocol needs the flock we hold to remove the file, so the name
    // still means it at the unlink.
    if (isAtItsPath() && ::unlink(nativeName(m_path).constData()) != 0)
        throw FileSystemError(errno, m_path);
}

}  // namespace sovri
