/*
 * Writes a model file front to back: the magic number on construction, then whatever fields and
 * tensors the caller adds, in call order. Tensor contents come from one seeded generator, so
 * adding, removing or reordering random tensors changes the values of those after them. Stream
 * errors are not reported as they happen; finish() has to be called last to learn of them.
 */
#include "GgmlFileWriter.h"

#include <cstring>
#include <stdexcept>

namespace sovri {

namespace {

// Converts by moving the exponent from bias 127 to 15 and cutting the mantissa from 23 bits to 10,
// without rounding: 0.5 has exponent 14 and gives 0x3800. Magnitudes from 65536 up become
// infinity.
std::uint16_t toHalf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent <= 0)
        return static_cast<std::uint16_t>(sign); // tiny values flush to zero
    if (exponent >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13));
}

} // namespace

GgmlFileWriter::GgmlFileWriter(const std::string &path, std::uint32_t seed)
    : m_out(path, std::ios::binary | std::ios::trunc), m_path(path), m_random(seed)
{
    i32(0x67676d6c); // "ggml"
}

GgmlFileWriter::~GgmlFileWriter() = default;

void GgmlFileWriter::i32(std::int32_t value)
{
    m_out.write(reinterpret_cast<const char *>(&value), sizeof value);
}

void GgmlFileWriter::f32Value(float value)
{
    m_out.write(reinterpret_cast<const char *>(&value), sizeof value);
}

void GgmlFileWriter::bytes(const std::string &text)
{
    i32(static_cast<std::int32_t>(text.size()));
    m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The header holds the dimension count, name length and type, then the dimensions, and only then
// the name's bytes; the data follows directly.
void GgmlFileWriter::tensor(const std::string &name, const std::vector<std::int32_t> &shape, TensorType type,
                            float scale, float fill)
{
    i32(static_cast<std::int32_t>(shape.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(type);
    std::size_t count = 1;
    for (std::int32_t dimension : shape) {
        i32(dimension);
        count *= static_cast<std::size_t>(dimension);
    }
    m_out.write(name.data(), static_cast<std::streamsize>(name.size()));
    std::normal_distribution<float> normal(0.0f, 1.0f);
    // Whole blocks only, so the innermost dimension should be a multiple of 32: 256 x 4 values
    // make 32 blocks, 704 bytes as q5_0 or 768 as q5_1.
    if (type == q5_0 || type == q5_1) {
        // Per 32 values: the scale (and for q5_1 the minimum) as halves, then 4 + 16 bytes of quants.
        const std::size_t blocks = count / 32;
        const std::size_t header = type == q5_0 ? 2 : 4;
        const std::size_t blockSize = header + 20;
        std::vector<std::uint8_t> data(blocks * blockSize);
        // Quants run from 0 to 31, so steps of scale / 16 span -scale to 15/16 of scale, whether
        // centred on 16 (q5_0) or counted up from the minimum (q5_1).
        const std::uint16_t delta = toHalf(scale / 16.0f);
        const std::uint16_t minimum = toHalf(-scale);
        for (std::size_t b = 0; b < blocks; ++b) {
            std::uint8_t *block = data.data() + b * blockSize;
            std::memcpy(block, &delta, 2);
            if (type == q5_1)
                std::memcpy(block + 2, &minimum, 2);
            for (std::size_t i = header; i < blockSize; i += 4) {
                const std::uint32_t bits = m_random();
                std::memcpy(block + i, &bits, 4);
            }
        }
        m_out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    } else if (type == f32) {
        std::vector<float> data(count);
        // With `scale` 0 nothing is drawn, so a constant tensor leaves the random sequence where
        // it was.
        for (float &value : data)
            value = scale == 0 ? fill : normal(m_random) * scale;
        m_out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(count * sizeof(float)));
    } else {
        std::vector<std::uint16_t> data(count);
        for (auto &value : data)
            value = toHalf(scale == 0 ? fill : normal(m_random) * scale);
        m_out.write(reinterpret_cast<const char *>(data.data()),
                    static_cast<std::streamsize>(count * sizeof(std::uint16_t)));
    }
}

void GgmlFileWriter::finish()
{
    // Flushed before the check so that an error in writing the last buffered bytes counts too;
    // earlier failures, even in opening the file, are still set in the stream.
    m_out.flush();
    if (!m_out)
        throw std::runtime_error("cannot write the test model to " + m_path);
    m_out.close();
}

} // namespace sovri
