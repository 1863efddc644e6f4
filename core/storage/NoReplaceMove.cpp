/*
 * Tries the one-step rename first, then falls back by what the source is and what the file system
 * offers, and hands errors back as numbers rather than exceptions.
 */
#include "core/storage/NoReplaceMove.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sovri {

namespace {

bool lacksTheCall(int error) { return error == EINVAL || error == ENOSYS; }

bool lacksHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

int lookThenRename(const char* from, const char* to)
{
    struct stat status {};
    if (::lstat(to, &status) == 0)
        return EEXIST;
    // ENOENT alone means the name is free; another failure leaves that unknown, so nothing is
    // moved.
    if (errno != ENOENT)
        return errno;
    return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

int moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (!lacksTheCall(errno))
        return errno;

    struct stat source {};
    if (::lstat(from.constData(), &source) != 0)
        return errno;
    if (S_ISDIR(source.st_mode))
        return lookThenRename(from.constData(), to.constData());
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) != 0) {
        const int error = errno;
        return lacksHardLinks(error) ? lookThenRename(from.constData(), to.constData()) : error;
    }
    // Both names now refer to the same file. If the old one cannot go, the new one is dropped, and
    // errno is saved first because that second unlink may change it.
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());  // one name again, the old one
        return error;
    }
    return 0;
}

}  // namespace sovri
