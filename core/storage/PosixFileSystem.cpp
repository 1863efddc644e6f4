/*
 * Turns paths into the system's byte names, makes POSIX calls on them and throws FileSystemError
 * where a failure matters to the caller. Replacing a file goes through a hidden temporary in the
 * same folder: create, write, sync, close, rename, then sync the folder. An exclusive write shares
 * the filling part but creates the final name directly. Moves go through moveWithoutReplacing and
 * then sync the folders they changed. Whole-file reads are built on Reader, while exists() and
 * removeItem() rest on attributes().
 */
#include "core/storage/PosixFileSystem.h"

#include "core/storage/FileDescriptor.h"
#include "core/storage/FileSystemError.h"
#include "core/storage/NoReplaceMove.h"
#include "core/storage/WriteStep.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sovri {

namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// The default argument is evaluated at each call, so fail(path) takes errno as the failed system
// call left it. A caller that cleans up first saves the number and passes it, since cleanup can
// overwrite errno.
[[noreturn]] void fail(const QString& path, int errorNumber = errno) { throw FileSystemError(errorNumber, path); }

FileType typeOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileType::directory;
    if (S_ISREG(mode))
        return FileType::regular;
    if (S_ISLNK(mode))
        return FileType::symbolicLink;
    // Sockets, pipes and device nodes end up here.
    return FileType::other;
}


// The caller owns the descriptor returned. O_DIRECTORY makes a path to anything but a folder fail
// with ENOTDIR.
int openDirectory(const QString& path)
{
    const int descriptor = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        fail(path);
    return descriptor;
}

// write may take fewer bytes than asked: with 10 bytes and a first write of 4, `data` moves on by
// 4 and 6 remain. Empty input makes no call.
void writeAll(int descriptor, const QByteArray& bytes, const QString& path)
{
    const char* data = bytes.constData();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(remaining));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        data += written;
        remaining -= written;
    }
}

// Writes, flushes to the disk and closes a file created in `directory`; unlinks it on failure.
void fillAndClose(int directory, const QByteArray& name, int descriptor, const QByteArray& bytes,
                  const QString& path, bool flushToDisk = true)
{
    // Takes over the descriptor. Declared outside the try, it outlives the handler, so a failed
    // file loses its name before a descriptor still open is closed.
    FileDescriptor file(descriptor);
    try {
        reachedWriteStep(WriteStep::temporaryCreated, path);
        writeAll(file.get(), bytes, path);
        reachedWriteStep(WriteStep::written, path);
        if (flushToDisk && ::fsync(file.get()) != 0)
            fail(path);
        if (flushToDisk)
            reachedWriteStep(WriteStep::synced, path);
        // Closed by hand because the destructor drops close's result; a late write error thus
        // still counts as a failure and removes the file.
        if (file.close() != 0)
            fail(path);
    } catch (...) {
        ::unlinkat(directory, name.constData(), 0);
        // The exception already carries its error number, so the unlink above cannot disturb it.
        throw;
    }
}

void syncDirectory(const QString& path)
{
    // Makes a rename or a new entry durable; a folder that cannot be synced is no reason to fail.
    const int descriptor = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace

QString PosixFileSystem::parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// In "/a/b" the last slash is at 2, so mid(3) gives "b". Without a slash the index is -1 and
// mid(0) returns the whole path; after a trailing slash the result is empty.
QString PosixFileSystem::lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

PosixFileSystem& PosixFileSystem::shared()
{
    // Built on the first call, and only once even if several threads arrive together.
    static PosixFileSystem instance;
    return instance;
}

std::optional<ItemAttributes> PosixFileSystem::attributes(const QString& path)
{
    struct stat status {};
    if (::lstat(native(path).constData(), &status) != 0) {
        // ENOTDIR: a parent on the way is a file, so nothing can exist there either.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        // Another error, such as EACCES, leaves open whether the item exists, so it is thrown
        // rather than reported as absence.
        fail(path);
    }
    ItemAttributes result;
    result.type = typeOf(status.st_mode);
    result.size = quint64(status.st_size);
    result.deviceNumber = quint64(status.st_dev);
    result.fileNumber = quint64(status.st_ino);
    // Drops the file type bits but keeps set-user-ID, set-group-ID and sticky: 0100644 becomes
    // 0644.
    result.permissions = status.st_mode & 07777;
    // Nanoseconds are cut to milliseconds: 5 s and 123,456,789 ns give 5123. Two changes within
    // one millisecond therefore get the same date.
    result.modificationDate = QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + qint64(status.st_mtim.tv_nsec) / 1000000, Qt::UTC);
    return result;
}

ItemAttributes PosixFileSystem::requireAttributes(const QString& path)
{
    if (auto found = attributes(path))
        return *found;
    fail(path, ENOENT);
}

bool PosixFileSystem::exists(const QString& path) { return attributes(path).has_value(); }

bool PosixFileSystem::existsFollowingLinks(const QString& path)
{
    struct stat status {};
    if (::stat(native(path).constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        fail(path);
    }
    return true;
}

bool PosixFileSystem::isDirectoryFollowingLinks(const QString& path)
{
    struct stat status {};
    if (::stat(native(path).constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        fail(path);
    }
    return S_ISDIR(status.st_mode);
}

// Tries the folder itself first and climbs only on ENOENT. For /a/b/c with just /a present, mkdir
// of c fails, the recursive call makes /a/b, and the last call makes c.
void PosixFileSystem::createDirectory(const QString& path, bool intermediates, std::optional<mode_t> permissions)
{
    const mode_t mode = permissions.value_or(0777);
    if (::mkdir(native(path).constData(), mode) == 0) {
        if (permissions)
            setPermissions(path, *permissions);  // mkdir's mode is narrowed by the umask
        return;
    }
    const int error = errno;
    // An existing folder, also one reached through a link, is accepted and keeps its permissions;
    // a file of that name still fails with EEXIST.
    if (intermediates && error == EEXIST && isDirectoryFollowingLinks(path))
        return;
    if (intermediates && error == ENOENT) {
        const QString parent = PosixFileSystem::parentOf(path);
        // "/" and "." are their own parents. Without this check the recursion would not end there.
        if (parent == path)
            fail(path, error);
        createDirectory(parent, true, permissions);
        createDirectory(path, false, permissions);
        return;
    }
    fail(path, error);
}

void PosixFileSystem::setPermissions(const QString& path, mode_t permissions)
{
    if (::chmod(native(path).constData(), permissions) != 0)
        fail(path);
}

QStringList PosixFileSystem::contentsOfDirectory(const QString& path)
{
    const int descriptor = openDirectory(path);
    // On success the stream owns the descriptor and closedir closes it; only after a failure must
    // it be closed by hand.
    DIR* directory = ::fdopendir(descriptor);
    if (!directory) {
        const int error = errno;
        ::close(descriptor);
        fail(path, error);
    }
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) {
            const int error = errno;
            ::closedir(directory);
            if (error != 0)
                fail(path, error);
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.append(QFile::decodeName(name));
    }
    return names;
}

void PosixFileSystem::moveItem(const QString& from, const QString& to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    // EEXIST concerns the target, so the error names `to`; other failures name the source.
    if (const int error = moveWithoutReplacing(source, target); error != 0)
        fail(error == EEXIST ? to : from, error);
    reachedWriteStep(WriteStep::renamed, to);
    syncDirectory(PosixFileSystem::parentOf(to));
    // A move between folders changes both of them, so each needs its own sync; within one folder
    // the first is enough.
    if (PosixFileSystem::parentOf(from) != PosixFileSystem::parentOf(to))
        syncDirectory(PosixFileSystem::parentOf(from));
    reachedWriteStep(WriteStep::folderSynced, to);
}

void PosixFileSystem::removeItem(const QString& path)
{
    // The type comes from lstat, so a link to a folder is unlinked and the folder stays. rmdir
    // refuses a folder that still has entries.
    const ItemAttributes item = requireAttributes(path);
    const int result = item.type == FileType::directory ? ::rmdir(native(path).constData())
                                                        : ::unlink(native(path).constData());
    if (result != 0)
        fail(path);
}

void PosixFileSystem::writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QString folder = PosixFileSystem::parentOf(path);
    // Creation, rename and sync go through this one descriptor, so they act on the same folder
    // even if its path is renamed meanwhile.
    FileDescriptor directory(openDirectory(folder));
    const QByteArray name = native(PosixFileSystem::lastComponent(path));
    // It lies beside the target because rename cannot cross file systems. For "a.json" the name is
    // ".a.json.tmp-" and a UUID; removeLeftoverTemporaries looks for the same prefix, so the two
    // must change together.
    const QByteArray temporary = "." + name + ".tmp-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const int descriptor = ::openat(directory.get(), temporary.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        fail(path);
    fillAndClose(directory.get(), temporary, descriptor, bytes, path);
    // The rename swaps the file in one step: whoever opens `path` gets the old content or the new,
    // not a mixture.
    if (::renameat(directory.get(), temporary.constData(), directory.get(), name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(directory.get(), temporary.constData(), 0);
        fail(path, error);
    }
    reachedWriteStep(WriteStep::renamed, path);
    ::fsync(directory.get());
    reachedWriteStep(WriteStep::folderSynced, path);
}

void PosixFileSystem::removeLeftoverTemporaries(const QString& path)
{
    const QString folder = PosixFileSystem::parentOf(path);
    const QString prefix = QLatin1Char('.') + PosixFileSystem::lastComponent(path) + QStringLiteral(".tmp-");
    QStringList names;
    try {
        names = contentsOfDirectory(folder);
    } catch (const FileSystemError&) {
        return;  // no folder, no leftovers
    }
    for (const QString& name : std::as_const(names)) {
        if (!name.startsWith(prefix))
            continue;
        const QString leftover = folder + QLatin1Char('/') + name;
        try {
            // A folder or link that happens to carry the prefix is left alone. An error on one
            // entry does not stop the loop.
            if (const auto item = attributes(leftover); item && item->type == FileType::regular)
                removeItem(leftover);
        } catch (const FileSystemError&) {
        }
    }
}

// The file has its final name from the start, so others can see it before it is filled. If filling
// it fails, fillAndClose removes it again.
void PosixFileSystem::writeExclusively(const QString& path, const QByteArray& bytes, bool flushToDisk)
{
    FileDescriptor directory(openDirectory(PosixFileSystem::parentOf(path)));
    const QByteArray name = native(PosixFileSystem::lastComponent(path));
    const int descriptor = ::openat(directory.get(), name.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        fail(path);
    fillAndClose(directory.get(), name, descriptor, bytes, path, flushToDisk);
    if (flushToDisk)
        ::fsync(directory.get());
}

QByteArray PosixFileSystem::readFile(const QString& path)
{
    Reader reader(path);
    QByteArray result;
    // read() gives an empty chunk only at the end of the file, which ends the loop; an empty file
    // gives an empty result.
    for (QByteArray chunk = reader.read(65536); !chunk.isEmpty(); chunk = reader.read(65536))
        result += chunk;
    return result;
}

QString PosixFileSystem::symbolicLinkDestination(const QString& path)
{
    const QByteArray link = native(path);
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
        if (length < 0)
            fail(path);
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it. A target of 300 bytes fills the first 256, and the second try with 512
        // returns it whole.
        if (length < buffer.size())
            return QFile::decodeName(buffer.left(length));
        buffer.resize(buffer.size() * 2);
    }
}

PosixFileSystem::Reader::Reader(const QString& path) : m_path(path)
{
    m_descriptor = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_descriptor < 0)
        fail(path);
}

PosixFileSystem::Reader::~Reader()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);  // errors of closing a file only read are of no interest
}

// Repeats short reads until the chunk is full, so a chunk below `maximum` does mean the end of the
// file. A signal before data arrives just repeats the call.
QByteArray PosixFileSystem::Reader::read(qsizetype maximum)
{
    QByteArray chunk(maximum, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < maximum) {
        const ssize_t count = ::read(m_descriptor, chunk.data() + filled, size_t(maximum - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(m_path);
        }
        if (count == 0)
            break;
        filled += count;
    }
    chunk.truncate(filled);
    return chunk;
}

}  // namespace sovri
