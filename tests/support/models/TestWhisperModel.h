#pragma once

#include <cstdint>
#include <string>

namespace sovri {

// Random-weight speech models in whisper.cpp's format. They decode meaningless tokens; keep the
// token limit small (or pin the token count) and the temperature fallback off.
struct TestWhisperModel {
    // The hyper-parameters of a model and the type of its weight matrices.
    struct Shape {
        std::int32_t vocabulary = 51865; // multilingual
        std::int32_t state = 32;
        std::int32_t heads = 2;
        std::int32_t audioLayers = 1;
        std::int32_t textLayers = 1;
        std::int32_t mels = 80;
        bool quantised = false; // false: half precision
        bool q5_1 = false;      // with quantised: q5_1, else q5_0

        // The candidates of the default speech model, at their published sizes.
        static Shape largeV3TurboQ5_0() { return {51866, 1280, 20, 32, 4, 128, true, false}; }
        static Shape smallQ5_1() { return {51865, 768, 12, 12, 12, 80, true, true}; }
        static Shape baseQ5_1() { return {51865, 512, 8, 6, 6, 80, true, true}; }
    };

    // The tiny model: 32 wide, one encoder and one decoder layer, half precision, about 3.7 MB.
    static void write(const std::string &path, std::uint32_t seed = 1);
    static void write(const std::string &path, const Shape &shape, std::uint32_t seed = 1);
};

} // namespace sovri
