#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>

namespace sovri {

// The nine bar heights of the live waveform and how one level sample folds into them: an
// adaptive noise gate, a smoothed envelope, a moving peak and jitter from stateless noise draws of
// (seed, frame, channel), so that the same seed always gives the same bars.
struct HUDWaveformResponse {
    static constexpr int barCount = 9;
    static constexpr std::array<double, barCount> staticProfile{0.32, 0.62, 0.86, 0.5, 1.0, 0.72, 0.4, 0.9, 0.56};

    // A seed from the system's generator, never 0.
    HUDWaveformResponse();
    // 0 is taken as 1: the seed is never 0.
    explicit HUDWaveformResponse(std::uint64_t seed);

    std::array<double, barCount> normalizedBars{};  // each within 0...1
    double noiseFloor = 0.18;                       // within 0.12...0.26
    double envelope = 0;
    qint64 frame = 0;  // samples taken; the owner adds 1 before each update
    int lastCenter = 4;  // bar of the latest peak

    std::uint64_t seed() const { return m_seed; }

    // A number in [0, 1) for `channel` at the current frame.
    double unitNoise(std::uint64_t channel) const;
    // One sample; `level` already within 0...1. Reads `frame` and the seed, changes neither.
    void advance(double level);
    // The still form under reduced motion: the profile at one of three heights.
    void applyStaticLevel(double level);

    // A level as the view hands it in: not a number or below 0 is 0, above 1 is 1.
    static double clampedLevel(float level);

    friend bool operator==(const HUDWaveformResponse&, const HUDWaveformResponse&) = default;

private:
    std::uint64_t m_seed;
};

}  // namespace sovri
