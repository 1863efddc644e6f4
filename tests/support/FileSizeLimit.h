#pragma once

#include <QtGlobal>

#include <csignal>

#include <sys/resource.h>

namespace sovri {

// Lowers the limit on the size of this program's files to `bytes` for a scope: the kernel then
// refuses a write past it (EFBIG), as a full disk refuses one. The limit is the whole program's:
// use it where no other thread writes files meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = rlim_t(bytes);
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

}  // namespace sovri
