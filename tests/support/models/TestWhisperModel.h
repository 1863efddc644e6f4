#pragma once

#include <cstdint>
#include <string>

namespace sovri {

// A tiny random-weight speech model in whisper.cpp's format (multilingual vocabulary, 32 wide, one
// encoder and one decoder layer, half-precision weights, about 3.7 MB). It decodes meaningless tokens; keep the token limit
// small and the temperature fallback off to keep a decoding quick.
struct TestWhisperModel {
    static void write(const std::string &path, std::uint32_t seed = 1);
};

} // namespace sovri
