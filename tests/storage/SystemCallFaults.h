#pragma once

// Makes two system calls of this test program fail on request, to show what storage does on file
// systems and disks that fail that way: renameat2 with RENAME_NOREPLACE as a file system without
// it reports it (EINVAL, as NFS does), and fsync of a folder. The definitions below stand in for the
// C library's for every caller in the program (the storage library is linked in statically), so
// include this header in one source file of a test program only.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace systemCallFaults {

inline std::atomic<bool> noReplaceRenameUnsupported{false};
inline std::atomic<int> folderSyncError{0};  // 0: folders sync as usual

template<typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Sets a fault for the lifetime of a scope.
template<typename T> class Scoped {
public:
    Scoped(std::atomic<T>& fault, T value) : m_fault(fault), m_previous(fault.exchange(value)) {}
    ~Scoped() { m_fault = m_previous; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    std::atomic<T>& m_fault;
    T m_previous;
};

}  // namespace systemCallFaults

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    if ((flags & RENAME_NOREPLACE) != 0 && systemCallFaults::noReplaceRenameUnsupported) {
        errno = EINVAL;
        return -1;
    }
    using Real = int (*)(int, const char*, int, const char*, unsigned int);
    static const Real real = systemCallFaults::next<Real>("renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int fsync(int descriptor)
{
    struct stat status {};
    const int error = systemCallFaults::folderSyncError;
    if (error != 0 && ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = error;
        return -1;
    }
    using Real = int (*)(int);
    static const Real real = systemCallFaults::next<Real>("fsync");
    return real(descriptor);
}
