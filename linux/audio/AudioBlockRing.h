#pragma once

#include "linux/audio/AudioPCMBuffer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace sovri {

// The hand-over from a real-time audio callback to the thread that does the work: a fixed ring of
// blocks of exactly `blockFrames` frames, all allocated up front, one producer and one consumer,
// no lock. The producer appends samples of any length and the ring re-cuts them into blocks; a
// block is published when full. When every block is waiting, further audio is dropped and the ring
// remembers the overrun, so that the consumer can end the capture instead of losing audio silently.
// The consumer sleeps on an eventfd, which the producer signals with one write() per block.
class AudioBlockRing {
public:
    AudioBlockRing(AudioFormat format, qsizetype blockFrames, qsizetype blockCount);
    ~AudioBlockRing();
    AudioBlockRing(const AudioBlockRing&) = delete;
    AudioBlockRing& operator=(const AudioBlockRing&) = delete;

    const AudioFormat& format() const { return m_format; }
    qsizetype blockFrames() const { return m_blockFrames; }

    // Producer: appends interleaved frames (null `samples` appends silence). False when some of
    // them were dropped because the ring was full. Never blocks or allocates.
    bool write(const float* samples, qsizetype frames);
    // Producer: drops the partly filled block (the tail of a stopped stream is not delivered).
    void discardPartialBlock();

    // Consumer: the oldest published block, or null when none waits; release() hands it back.
    const AudioPCMBuffer* front() const;
    void release();
    // Consumer: true once after audio was dropped.
    bool takeOverrun();

    // The descriptor that becomes readable when a block was published or wake() was called; read()
    // it to re-arm. Wakes the consumer without data, for example to stop it.
    int eventDescriptor() const { return m_event; }
    void wake();
    // Consumer: clears the descriptor's readiness; call before looking at front().
    void clearWakeUps();

private:
    const AudioFormat m_format;
    const qsizetype m_blockFrames;
    std::vector<AudioPCMBuffer> m_blocks;
    // Blocks published and released so far; producer and consumer each write one.
    std::atomic<std::uint64_t> m_published{0};
    std::atomic<std::uint64_t> m_released{0};
    std::atomic<bool> m_overrun{false};
    qsizetype m_filled = 0;  // producer only: frames in the block being filled
    int m_event = -1;
};

}  // namespace sovri
