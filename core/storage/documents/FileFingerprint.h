#pragma once

#include <QtGlobal>

namespace sovri {

// What a document store remembers of a file to tell whether it changed since it last looked.
// Device and inode alone are not enough (an atomic rename can reuse the inode number on Linux), and
// whole-second or millisecond times miss a same-size rewrite, so both times are kept in nanoseconds.
struct FileFingerprint {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    qint64 modificationTimeNanoseconds = 0;
    qint64 changeTimeNanoseconds = 0;

    bool operator==(const FileFingerprint&) const = default;
};

}  // namespace sovri
