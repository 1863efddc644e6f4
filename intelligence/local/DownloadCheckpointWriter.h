#pragma once

#include "intelligence/local/DownloadCheckpoint.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace sovri {

// Writes the download checkpoint on a thread of its own, so that an fsync on a slow disk never
// holds up the thread that reads the download. Only the latest checkpoint matters: a save asked
// for while an older one still waits replaces it.
class DownloadCheckpointWriter {
public:
    // `write` runs on the writer's thread, one call at a time; it reports its own failures.
    using Write = std::function<void(const DownloadCheckpoint &)>;

    explicit DownloadCheckpointWriter(Write write);
    // Writes what is still waiting, then stops.
    ~DownloadCheckpointWriter();
    DownloadCheckpointWriter(const DownloadCheckpointWriter &) = delete;
    DownloadCheckpointWriter &operator=(const DownloadCheckpointWriter &) = delete;

    // Returns at once.
    void save(DownloadCheckpoint checkpoint);
    // Returns once every save asked for so far has been written (or has failed): before the
    // checkpoint is read or removed elsewhere.
    void flush();

private:
    void run();

    const Write m_write;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<DownloadCheckpoint> m_waiting;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace sovri
