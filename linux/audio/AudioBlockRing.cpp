/*
 * Moves audio from one producer thread to one consumer thread through blocks allocated in advance,
 * using two growing counters instead of a lock. write() fills the block selected by the published
 * count and publishes it once full; the consumer reads front() and then calls release() to give
 * the slot back. Published minus released is the number of blocks waiting, and a counter modulo
 * the ring size selects the slot.
 */
#include "linux/audio/AudioBlockRing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

namespace sovri {

AudioBlockRing::AudioBlockRing(AudioFormat format, qsizetype blockFrames, qsizetype blockCount)
    : m_format(format), m_blockFrames(blockFrames)
{
    m_blocks.reserve(std::size_t(blockCount));
    for (qsizetype i = 0; i < blockCount; ++i)
        m_blocks.emplace_back(format, blockFrames);
    m_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

AudioBlockRing::~AudioBlockRing()
{
    if (m_event >= 0)
        close(m_event);
}

bool AudioBlockRing::write(const float* samples, qsizetype frames)
{
    const int channels = m_format.channelCount;
    bool kept = true;
    while (frames > 0) {
        const std::uint64_t published = m_published.load(std::memory_order_relaxed);
        // The acquire load pairs with release(), so a slot is refilled only after the consumer has
        // finished reading it. With 4 blocks, 6 published and 2 released means full. Frames copied
        // earlier in this call stay in the ring.
        if (published - m_released.load(std::memory_order_acquire) >= m_blocks.size()) {
            // Every block waits for the consumer: this audio has nowhere to go.
            m_overrun.store(true, std::memory_order_release);
            kept = false;
            wake();
            break;
        }
        AudioPCMBuffer& block = m_blocks[published % m_blocks.size()];
        // With blocks of 480 frames and 300 filled, a write of 400 puts 180 here and 220 in the
        // next block.
        const qsizetype take = std::min(frames, m_blockFrames - m_filled);
        float* to = block.floatData() + m_filled * channels;
        if (samples) {
            std::memcpy(to, samples, std::size_t(take * channels) * sizeof(float));
            samples += take * channels;
        } else {
            std::memset(to, 0, std::size_t(take * channels) * sizeof(float));
        }
        m_filled += take;
        frames -= take;
        if (m_filled == m_blockFrames) {
            block.setFrameLength(m_blockFrames);
            m_filled = 0;
            // The release store must follow the samples and the frame length, since front() relies
            // on it to see both.
            m_published.store(published + 1, std::memory_order_release);
            wake();
        }
    }
    return kept;
}

void AudioBlockRing::discardPartialBlock()
{
    m_filled = 0;
}

const AudioPCMBuffer* AudioBlockRing::front() const
{
    const std::uint64_t released = m_released.load(std::memory_order_relaxed);
    if (m_published.load(std::memory_order_acquire) == released)
        return nullptr;
    return &m_blocks[released % m_blocks.size()];
}

void AudioBlockRing::release()
{
    // Call only after front() returned a block: releasing an empty ring would wrap the unsigned
    // difference and make it look full.
    m_released.fetch_add(1, std::memory_order_release);
}

bool AudioBlockRing::takeOverrun()
{
    return m_overrun.exchange(false, std::memory_order_acq_rel);
}

void AudioBlockRing::wake()
{
    const std::uint64_t one = 1;
    // Non-blocking: a counter that is already set stays readable.
    [[maybe_unused]] const ssize_t written = ::write(m_event, &one, sizeof one);
}

void AudioBlockRing::clearWakeUps()
{
    std::uint64_t count = 0;
    // One read resets the whole counter, so several signals can merge into one wake-up and the
    // consumer has to drain every waiting block.
    [[maybe_unused]] const ssize_t got = ::read(m_event, &count, sizeof count);
}

}  // namespace sovri
