#pragma once

#include <QString>

#include <atomic>

namespace sovri {

// The steps of an atomic write (and of a move) that leave something on disk, in their order.
enum class WriteStep {
    temporaryCreated,
    written,
    synced,
    renamed,
    folderSynced,
};

// Lets a test program stop the process right after a step, to show what a crash there leaves.
// Null in the program, where a step costs one load and one branch.
using WriteStepHook = void (*)(WriteStep step, const QString& path);
inline std::atomic<WriteStepHook> writeStepHook{nullptr};

inline void reachedWriteStep(WriteStep step, const QString& path)
{
    if (const WriteStepHook hook = writeStepHook.load(std::memory_order_relaxed))
        hook(step, path);
}

}  // namespace sovri
