/*
 * Passes checkpoints to a writer thread through a single slot under one mutex. save() fills the
 * slot and wakes run(), which empties it and writes with the mutex released. flush() sleeps until
 * the slot is empty and no write is running.
 */
#include "intelligence/local/DownloadCheckpointWriter.h"

#include <utility>

namespace sovri {

DownloadCheckpointWriter::DownloadCheckpointWriter(Write write) : m_write(std::move(write))
{
    m_thread = std::thread([this] { run(); });
}

DownloadCheckpointWriter::~DownloadCheckpointWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void DownloadCheckpointWriter::save(DownloadCheckpoint checkpoint)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting = std::move(checkpoint);
    }
    m_wake.notify_one();
}

void DownloadCheckpointWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_waiting && !m_writing; });
}

void DownloadCheckpointWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_waiting || m_stopping; });
        // Only reached when stopping with an empty slot, so a checkpoint still waiting at
        // destruction is written first.
        if (!m_waiting)
            return;
        const DownloadCheckpoint checkpoint = *std::exchange(m_waiting, std::nullopt);
        // Set before unlocking: the slot is already empty, so flush() would otherwise return
        // during the write.
        m_writing = true;
        lock.unlock();
        try {
            m_write(checkpoint);
        } catch (...) {
            // The write reports its own failures; the next save tries again.
        }
        lock.lock();
        m_writing = false;
        if (!m_waiting)
            m_idle.notify_all();
    }
}

} // namespace sovri
