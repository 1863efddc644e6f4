#include "core/storage/documents/CoordinatedFile.h"

#include "core/storage/FileDescriptor.h"
#include "core/storage/NoReplaceMove.h"
#include "core/storage/documents/DocumentStoreError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(storageLog, "app.sovri.mac.storage")

namespace sovri {

namespace {

using Kind = DocumentStoreError::Kind;

constexpr mode_t ownerOnlyFile = 0600;
constexpr mode_t ownerOnlyFolder = 0700;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void fail(Kind kind, const QString& path)
{
    throw DocumentStoreError::fromErrno(kind, path, errno);
}

qint64 nanoseconds(const timespec& time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }


void writeFully(int descriptor, const QByteArray& bytes, const QString& path)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(Kind::write, path);
        }
        data += written;
        left -= written;
    }
}

// Makes a rename that has happened durable. It has happened whatever this says, so a folder that
// cannot be synced is a warning: the document may be older after a power loss, nothing more.
void syncFolderAfterRename(const QString& folder, const QString& renamed)
{
    const int descriptor = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        FileDescriptor guard(descriptor);
        if (::fsync(descriptor) == 0 || errno == EINVAL)
            return;
    }
    const int error = errno;
    qCWarning(storageLog, "Folder %s could not be synced after %s was renamed: %s", qUtf8Printable(folder),
              qUtf8Printable(QFileInfo(renamed).fileName()), qUtf8Printable(QString::fromLocal8Bit(::strerror(error))));
}

}  // namespace

CoordinatedFile::Lock::Lock(const CoordinatedFile& file, Access access)
{
    const QByteArray path = native(file.lockPath());
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (access == Access::writing)
        flags |= O_CREAT;
    m_descriptor = ::open(path.constData(), flags, ownerOnlyFile);
    if (m_descriptor < 0) {
        if (access == Access::reading && errno == ENOENT)
            return;
        fail(Kind::lock, file.lockPath());
    }
    while (::flock(m_descriptor, access == Access::writing ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(m_descriptor);
        m_descriptor = -1;
        throw DocumentStoreError::fromErrno(Kind::lock, file.lockPath(), error);
    }
}

CoordinatedFile::Lock::~Lock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);  // releases the lock
}

CoordinatedFile::CoordinatedFile(QString path, std::optional<int> permissions)
    : m_path(std::move(path)), m_permissions(permissions)
{
}

FileFingerprint CoordinatedFile::fingerprint() const
{
    struct stat status {};
    if (::lstat(native(m_path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return FileFingerprint{};
        fail(Kind::read, m_path);
    }
    FileFingerprint result;
    result.exists = true;
    result.device = quint64(status.st_dev);
    result.inode = quint64(status.st_ino);
    result.size = status.st_size > 0 ? quint64(status.st_size) : 0;
    result.modificationTimeNanoseconds = nanoseconds(status.st_mtim);
    result.changeTimeNanoseconds = nanoseconds(status.st_ctim);
    return result;
}

void CoordinatedFile::applyPermissions() const
{
    if (!m_permissions)
        return;
    struct stat status {};
    if (::lstat(native(m_path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return;
        fail(Kind::permissions, m_path);
    }
    if (S_ISLNK(status.st_mode))
        return;  // never change the mode of whatever a link points at
    if ((status.st_mode & 07777) == mode_t(*m_permissions))
        return;
    if (::chmod(native(m_path).constData(), mode_t(*m_permissions)) != 0)
        fail(Kind::permissions, m_path);
}

QByteArray CoordinatedFile::readAll() const
{
    const int descriptor = ::open(native(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail(Kind::read, m_path);
    FileDescriptor guard(descriptor);
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(Kind::read, m_path);
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

void CoordinatedFile::createParentFolder() const
{
    const QString parent = QFileInfo(m_path).absolutePath();
    QStringList missing;
    QString folder = parent;
    struct stat status {};
    while (::stat(native(folder).constData(), &status) != 0) {
        if (errno != ENOENT)
            fail(Kind::folder, folder);
        missing.prepend(folder);
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    if (missing.isEmpty() && !S_ISDIR(status.st_mode))
        throw DocumentStoreError::fromErrno(Kind::folder, parent, ENOTDIR);
    for (const QString& created : std::as_const(missing)) {
        if (::mkdir(native(created).constData(), ownerOnlyFolder) != 0) {
            if (errno == EEXIST)
                continue;  // made by someone else meanwhile
            fail(Kind::folder, created);
        }
        // The umask may have taken bits away; owner-only is what we want, no more and no less.
        if (::chmod(native(created).constData(), ownerOnlyFolder) != 0)
            fail(Kind::folder, created);
    }
}

void CoordinatedFile::writeAtomically(const QByteArray& bytes) const
{
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    const mode_t mode = mode_t(m_permissions.value_or(int(ownerOnlyFile))) & ownerOnlyFile;

    QString temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-")
            + QString::number(QRandomGenerator::system()->generate64(), 36);
        descriptor = ::open(native(temporary).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ownerOnlyFile);
        if (descriptor < 0 && (errno != EEXIST || attempt > 16))
            fail(Kind::write, temporary);
    }
    FileDescriptor guard(descriptor);
    const QByteArray temporaryPath = native(temporary);
    try {
        // Before the first byte: the mode is exact, whatever the umask left.
        if (::fchmod(descriptor, mode) != 0)
            fail(Kind::permissions, temporary);
        writeFully(descriptor, bytes, temporary);
        if (::fsync(descriptor) != 0)
            fail(Kind::write, temporary);
        if (guard.close() != 0)
            fail(Kind::write, temporary);
        if (::rename(temporaryPath.constData(), native(m_path).constData()) != 0)
            fail(Kind::write, m_path);
    } catch (...) {
        ::unlink(temporaryPath.constData());
        throw;
    }
    syncFolderAfterRename(folder, m_path);
}

QString CoordinatedFile::moveAside() const
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = m_path + QStringLiteral(".unreadable-") + stamp;
    for (int counter = 1;; ++counter) {
        const QString target = counter == 1 ? base : base + QLatin1Char('-') + QString::number(counter);
        const int error = moveWithoutReplacing(native(m_path), native(target));
        if (error == 0) {
            syncFolderAfterRename(QFileInfo(m_path).absolutePath(), m_path);
            return target;
        }
        if (error != EEXIST || counter > 100)
            throw DocumentStoreError::fromErrno(Kind::moveAside, m_path, error);
    }
}

}  // namespace sovri
