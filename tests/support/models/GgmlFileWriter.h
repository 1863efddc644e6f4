#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace sovri {

// Writes whisper.cpp's own model format (not GGUF): little-endian fields and named tensors.
class GgmlFileWriter {
public:
    // q5_0 and q5_1 blocks carry random quants under a small scale: the shape and the work of a
    // quantised model, not its values.
    enum TensorType : std::int32_t { f32 = 0, f16 = 1, q5_0 = 6, q5_1 = 7 };

    explicit GgmlFileWriter(const std::string &path, std::uint32_t seed);
    ~GgmlFileWriter();

    void i32(std::int32_t value);
    void f32Value(float value);
    void bytes(const std::string &text); // length, then the bytes

    // `shape` in ggml order (innermost first). `scale` 0 writes `fill` everywhere.
    void tensor(const std::string &name, const std::vector<std::int32_t> &shape, TensorType type, float scale,
                float fill = 0.0f);

    // Throws std::runtime_error when anything failed.
    void finish();

private:
    std::ofstream m_out;
    std::string m_path;
    std::mt19937 m_random;
};

} // namespace sovri
