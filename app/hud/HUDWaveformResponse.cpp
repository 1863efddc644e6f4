/*
 * Turns a stream of level samples into nine bar heights, one sample per `advance` call. The noise
 * floor, envelope, bars and last centre carry over between calls, so the order of samples matters.
 * `advance` gates and shapes the level, lets the old bars decay and spread, then lays a new peak
 * or an idle shimmer on top. Its jitter depends on `frame`, which must move between samples or the
 * draws repeat. `applyStaticLevel` bypasses all this and overwrites only the envelope and bars.
 */
#include "app/hud/HUDWaveformResponse.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace sovri {

namespace {

std::uint64_t systemSeed()
{
    std::uint64_t seed = 0;
    while (seed == 0)
        seed = QRandomGenerator::system()->generate64();
    return seed;
}

double clampUnit(double value)
{
    return std::min(std::max(value, 0.0), 1.0);
}

}  // namespace

HUDWaveformResponse::HUDWaveformResponse()
    : m_seed(systemSeed())
{
}

HUDWaveformResponse::HUDWaveformResponse(std::uint64_t seed)
    : m_seed(seed == 0 ? 1 : seed)
{
}

double HUDWaveformResponse::unitNoise(std::uint64_t channel) const
{
    // SplitMix64's output function over (seed, frame, channel): stateless, so draws may come in
    // any order.
    std::uint64_t z = m_seed + std::uint64_t(frame) * 0x9E3779B97F4A7C15ull + channel * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // The top 53 bits fill a double's precision exactly, so the largest result is 1 - 2^-53 and
    // 1.0 is never reached.
    return double(z >> 11) * 0x1.0p-53;
}

void HUDWaveformResponse::advance(double level)
{
    // The floor follows a falling level quickly and a rising one slowly.
    const double floorRate = level < noiseFloor ? 0.18 : 0.004;
    // From 0.18, a level of 0 moves the floor to 0.1476, while a level of 1 moves it only to
    // 0.18328.
    noiseFloor = std::min(std::max(noiseFloor + (level - noiseFloor) * floorRate, 0.12), 0.26);

    // The floor's limits keep the gate within 0.22...0.29, so the divisor below is at least 0.41.
    const double gate = std::max(noiseFloor + 0.03, 0.22);
    const double x = (level - gate) / (0.7 - gate);
    // Clamping comes first because a negative base with a fractional exponent gives NaN.
    const double shaped = std::pow(clampUnit(x), 0.72);

    // Attack is faster than release: from 0 a full level gives 0.78, and silence after it leaves
    // 0.4056.
    const double envelopeRate = envelope < shaped ? 0.78 : 0.48;
    envelope = envelope + (shaped - envelope) * envelopeRate;

    // A separate array lets each bar read its neighbours' previous heights, not ones already
    // updated in this pass.
    std::array<double, barCount> bars{};
    for (int b = 0; b < barCount; ++b) {
        const double own = normalizedBars[b] * (0.54 + 0.14 * unitNoise(11 + b));
        const double left = b > 0 ? normalizedBars[b - 1] : 0.0;
        const double right = b + 1 < barCount ? normalizedBars[b + 1] : 0.0;
        const double neighbour = std::max(left, right) * (0.52 + 0.12 * unitNoise(37 + b));
        bars[b] = std::min(std::max(own, neighbour), 1.0);
    }

    if (shaped > 0.025) {
        int peakBar = lastCenter;
        if (frame % 2 == 0) {
            // Never the outer two bars, never the same bar twice in a row.
            peakBar = int(unitNoise(83) * 5) + 2;
            if (peakBar == lastCenter)
                peakBar = peakBar == 6 ? 5 : peakBar + 1;
            lastCenter = peakBar;
        }
        const double peak = std::max(shaped, envelope);
        bars[peakBar] = std::max(bars[peakBar], peak);
        // Reach to each side shrinks as 0.6, 0.36, 0.216 before jitter; with the peak on bar 2,
        // the third step left falls off the edge and is skipped.
        for (int k = 1; k <= 3; ++k) {
            const double falloff = std::pow(0.6, k);
            if (peakBar - k >= 0)
                bars[peakBar - k] = std::max(bars[peakBar - k], peak * falloff * (0.82 + 0.18 * unitNoise(101 + 7 * k)));
            if (peakBar + k < barCount)
                bars[peakBar + k] = std::max(bars[peakBar + k], peak * falloff * (0.82 + 0.18 * unitNoise(149 + 11 * k)));
        }
    } else {
        // Silence keeps a faint idle shimmer: the bars never lie flat.
        for (int b = 0; b < barCount; ++b)
            bars[b] = std::max(bars[b], 0.012 + 0.04 * unitNoise(211 + b));
    }

    for (int b = 0; b < barCount; ++b)
        normalizedBars[b] = clampUnit(bars[b]);
}

void HUDWaveformResponse::applyStaticLevel(double level)
{
    const double height = level >= 0.58 ? 1.0 : level >= 0.32 ? 0.68 : 0.05;
    envelope = height;
    for (int b = 0; b < barCount; ++b)
        normalizedBars[b] = height * staticProfile[b];
}

double HUDWaveformResponse::clampedLevel(float level)
{
    double x = double(level);
    // The negated test also catches NaN, for which `x >= 0` is false.
    if (!(x >= 0))
        x = 0;
    return std::min(x, 1.0);
}

}  // namespace sovri
