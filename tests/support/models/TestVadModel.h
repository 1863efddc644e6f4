#pragma once

#include <cstdint>
#include <string>

namespace sovri {

// A voice-activity model shaped like Silero's (about 0.9 MB) whose final bias decides alone: it
// finds speech everywhere or nowhere, a deterministic pair for the speech and the silence cases.
struct TestVadModel {
    enum class Verdict { alwaysSpeech, neverSpeech };
    static void write(const std::string &path, Verdict verdict, std::uint32_t seed = 1);
};

} // namespace sovri
