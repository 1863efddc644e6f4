/*
 * Reads and replaces one document file under an flock shared by its readers and writers. A writer
 * holds a Lock for writing and then calls writeAtomically, which clears crashed writers'
 * temporaries, fills a new one and renames it over the document. A DocumentStoreError raised
 * before that rename is marked with the document being unchanged and whether it was there; trouble
 * syncing the folder afterwards is only logged. fingerprint() describes the file as it stands, and
 * moveAside() renames it to a free name next to it.
 */
#include "core/storage/documents/CoordinatedFile.h"

#include "core/storage/FileDescriptor.h"
#include "core/storage/NoReplaceMove.h"
#include "core/storage/WriteStep.h"
#include "core/storage/documents/DocumentStoreError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimeZone>

#include <cerrno>
#include <dirent.h>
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

QByteArray encodedPath(const QString& path) { return QFile::encodeName(path); }

// Reads errno itself, so it must directly follow the failed call: anything in between could
// replace the number.
[[noreturn]] void fail(Kind kind, const QString& path)
{
    throw DocumentStoreError::fromErrno(kind, path, errno);
}

qint64 nanoseconds(const timespec& time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }


// Goes on after a short write from where it stopped, and repeats a call that a signal interrupted
// before it wrote anything. It returns only when the last byte has been handed over.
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
    const int descriptor = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        FileDescriptor guard(descriptor);
        // EINVAL is the answer for a folder that does not support syncing; it counts as done,
        // since a warning at each write would help nobody.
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
    const QByteArray path = encodedPath(file.lockPath());
    // flock needs no write access, and a reader must get on in a folder mounted read-only.
    const int flags = access == Access::writing ? O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW
                                                : O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
    // The mode matters only when O_CREAT makes the file. O_CLOEXEC keeps a program started
    // meanwhile from inheriting the descriptor, which would hold the lock beyond this object's
    // life.
    m_descriptor = ::open(path.constData(), flags, ownerOnlyFile);
    int error = m_descriptor < 0 ? errno : 0;
    // Every write is a rename, so a reader is safe without the lock: none there yet, or one this
    // user may not open, is no reason to refuse reading.
    if (m_descriptor < 0 && access == Access::reading && (error == ENOENT || error == EACCES))
        return;
    // Waits until the lock is free. A signal restarts the wait; another error closes the file, and
    // the -1 ends the loop and leads to the throw below.
    while (m_descriptor >= 0 && ::flock(m_descriptor, access == Access::writing ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR)
            continue;
        error = errno;
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (m_descriptor >= 0)
        return;
    DocumentStoreError failure = DocumentStoreError::fromErrno(Kind::lock, file.lockPath(), error);
    // Only a writer meant to change the document, so only its error says that the document was
    // left as it was.
    if (access == Access::writing)
        file.markUnchanged(failure);
    throw failure;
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

// Uses lstat, so a link is described itself, not its target. A missing file is a normal result
// with `exists` false; other failures throw.
FileFingerprint CoordinatedFile::fingerprint() const
{
    struct stat status {};
    if (::lstat(encodedPath(m_path).constData(), &status) != 0) {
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
    // The change time also moves when only the mode changes, or when a program sets the
    // modification time back after an edit.
    result.changeTimeNanoseconds = nanoseconds(status.st_ctim);
    return result;
}

void CoordinatedFile::applyPermissions() const
{
    if (!m_permissions)
        return;
    struct stat status {};
    if (::lstat(encodedPath(m_path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return;
        fail(Kind::permissions, m_path);
    }
    if (S_ISLNK(status.st_mode))
        return;  // never change the mode of whatever a link points at
    // A chmod to the same mode would still move the change time, which is part of the fingerprint.
    if ((status.st_mode & 07777) == mode_t(*m_permissions))
        return;
    if (::chmod(encodedPath(m_path).constData(), mode_t(*m_permissions)) != 0)
        fail(Kind::permissions, m_path);
}

// Reads until read() returns 0 rather than trusting a size taken beforehand. An empty file gives
// empty bytes; a missing one throws with ENOENT.
QByteArray CoordinatedFile::readAll() const
{
    const int descriptor = ::open(encodedPath(m_path).constData(), O_RDONLY | O_CLOEXEC);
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

// Climbs from the parent folder to the first one that exists, then creates the missing ones
// downwards. For /a/b/c/doc with only /a present, `missing` becomes /a/b, /a/b/c. Folders that
// were there already keep their mode.
void CoordinatedFile::createParentFolder() const
{
    try {
        const QString parent = QFileInfo(m_path).absolutePath();
        QStringList missing;
        QString folder = parent;
        struct stat status {};
        while (::stat(encodedPath(folder).constData(), &status) != 0) {
            if (errno != ENOENT)
                fail(Kind::folder, folder);
            // Prepended, so that the outermost folder comes first and each mkdir finds its parent
            // in place.
            missing.prepend(folder);
            const QString up = QFileInfo(folder).absolutePath();
            if (up == folder)
                break;
            folder = up;
        }
        // Only the parent itself can turn out to be a file here: with a file higher up, stat fails
        // with ENOTDIR and has thrown above.
        if (missing.isEmpty() && !S_ISDIR(status.st_mode))
            throw DocumentStoreError::fromErrno(Kind::folder, parent, ENOTDIR);
        for (const QString& created : std::as_const(missing)) {
            if (::mkdir(encodedPath(created).constData(), ownerOnlyFolder) != 0) {
                // The other maker's folder is taken as it is, without the chmod below.
                if (errno == EEXIST)
                    continue;  // made by someone else meanwhile
                fail(Kind::folder, created);
            }
            // The umask may have taken bits away; owner-only is what we want, no more and no less.
            if (::chmod(encodedPath(created).constData(), ownerOnlyFolder) != 0)
                fail(Kind::folder, created);
        }
    } catch (DocumentStoreError& error) {
        // Caught by reference and rethrown with a bare throw, so the caller receives this same
        // object with the mark on it.
        markUnchanged(error);
        throw;
    }
}

// The caller must hold the lock for writing, because the first step deletes temporaries that would
// otherwise belong to a writer at work.
void CoordinatedFile::writeAtomically(const QByteArray& bytes) const
{
    try {
        removeLeftoverTemporaries();
        replaceThroughTemporary(bytes);
    } catch (DocumentStoreError& error) {
        markUnchanged(error);
        throw;
    }
    // Outside the try on purpose: the document has been replaced by now, so an error must no
    // longer be marked as leaving it unchanged.
    reachedWriteStep(WriteStep::renamed, m_path);
    syncFolderAfterRename(QFileInfo(m_path).absolutePath(), m_path);
    reachedWriteStep(WriteStep::folderSynced, m_path);
}

QString CoordinatedFile::temporaryPrefix() const
{
    return QStringLiteral(".") + QFileInfo(m_path).fileName() + QStringLiteral(".tmp-");
}

void CoordinatedFile::removeLeftoverTemporaries() const
{
    // Every writer holds the exclusive lock while its temporary exists, and so does the caller:
    // a temporary found now is a crashed writer's.
    const QString folder = QFileInfo(m_path).absolutePath();
    // Compared as encoded bytes, the form in which readdir gives names. For "doc.json" the prefix
    // is ".doc.json.tmp-".
    const QByteArray prefix = encodedPath(temporaryPrefix());
    DIR* directory = ::opendir(encodedPath(folder).constData());
    if (!directory)
        fail(Kind::write, m_path);
    const int descriptor = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        if (::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        struct stat status {};
        // Both calls work relative to the open folder, and only regular files go; a link or folder
        // with the prefix stays.
        if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(descriptor, entry->d_name, 0);  // one left now is retried by the next write
    }
    ::closedir(directory);
}

void CoordinatedFile::replaceThroughTemporary(const QByteArray& bytes) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The mask leaves at most read and write for the owner: 0644 becomes 0600, and 0400 stays
    // 0400. The latter still can be filled, since the descriptor is opened for writing before the
    // mode is set.
    const mode_t mode = mode_t(m_permissions.value_or(int(ownerOnlyFile))) & ownerOnlyFile;

    // Failures on the way name the document, not the temporary: that is what the user knows.
    QString temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary = folder + QLatin1Char('/') + temporaryPrefix()
            + QString::number(QRandomGenerator::system()->generate64(), 36);
        descriptor = ::open(encodedPath(temporary).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ownerOnlyFile);
        // Only a taken name is worth another random one. Attempts count from 0, so the eighteenth
        // collision gives up; other errors throw at once.
        if (descriptor < 0 && (errno != EEXIST || attempt > 16))
            fail(Kind::write, m_path);
    }
    reachedWriteStep(WriteStep::temporaryCreated, m_path);
    FileDescriptor guard(descriptor);
    const QByteArray temporaryPath = encodedPath(temporary);
    try {
        // Before the first byte: the mode is exact, whatever the umask left.
        if (::fchmod(descriptor, mode) != 0)
            fail(Kind::permissions, m_path);
        writeFully(descriptor, bytes, m_path);
        reachedWriteStep(WriteStep::written, m_path);
        // The data must reach the disk before the rename. In the other order a power loss could
        // leave the document's name on an incomplete file.
        if (::fsync(descriptor) != 0)
            fail(Kind::write, m_path);
        reachedWriteStep(WriteStep::synced, m_path);
        // Closed before the rename, so that an error reported only now still finds the old
        // document in place.
        if (guard.close() != 0)
            fail(Kind::write, m_path);
        if (::rename(temporaryPath.constData(), encodedPath(m_path).constData()) != 0)
            fail(Kind::write, m_path);
    } catch (...) {
        ::unlink(temporaryPath.constData());
        throw;
    }
}

// Adds the document's path and whether a regular file is there now. An error already marked keeps
// its first mark, so passing through several handlers does no harm.
void CoordinatedFile::markUnchanged(DocumentStoreError& error) const
{
    if (error.unchangedDocument())
        return;
    struct stat status {};
    const bool existed = ::lstat(encodedPath(m_path).constData(), &status) == 0 && S_ISREG(status.st_mode);
    error.setUnchangedDocument({m_path, existed});
}

// The name's time stamp has whole seconds, so a second move within the same second finds it taken
// and tries "-2", then "-3". Returns the path the document now has.
QString CoordinatedFile::moveAside() const
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = m_path + QStringLiteral(".unreadable-") + stamp;
    for (int counter = 1;; ++counter) {
        const QString target = counter == 1 ? base : base + QLatin1Char('-') + QString::number(counter);
        // Never replaces an earlier file set aside: a taken name comes back as EEXIST and the loop
        // goes on to the next.
        const int error = moveWithoutReplacing(encodedPath(m_path), encodedPath(target));
        if (error == 0) {
            syncFolderAfterRename(QFileInfo(m_path).absolutePath(), m_path);
            return target;
        }
        // EEXIST is tolerated for the first 100 names; the 101st ends the search, and another
        // error ends it at once.
        if (error != EEXIST || counter > 100)
            throw DocumentStoreError::fromErrno(Kind::moveAside, m_path, error);
    }
}

}  // namespace sovri
