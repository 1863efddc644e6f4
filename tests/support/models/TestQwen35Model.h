#pragma once

#include "Qwen35Shape.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sovri {

// A random-weight language model of llama.cpp's architecture `qwen35` in GGUF form, of any
// Qwen35Shape: the tensors the pinned loader expects, quantised as llama.cpp's Q4_K_M mix does (or
// F32 throughout), a synthetic byte-level BPE vocabulary of the shape's size (whole CJK characters,
// common words and short Latin strings as tokens, the ChatML special tokens last) and a ChatML template with an
// enable_thinking switch. The quantised blocks are drawn at random rather than quantised from
// floats, so that the full-size model (about 2.7 GB) is written in seconds. Its answers are
// meaningless; its speed is the real model's.
struct TestQwen35Model {
    enum class Weights { q4KM, f32 };

    struct Tensor {
        std::string name;
        std::int64_t width = 0;  // ggml's ne[0]
        std::int64_t height = 0; // ne[1]; 0 for a vector
        std::int32_t ggmlType = 0;
    };

    struct Options {
        std::uint32_t seed = 1;
        Weights weights = Weights::q4KM;
        // Text whose Latin words the vocabulary holds whole, as the real one holds common words.
        std::string commonText;
    };

    // Every tensor in file order, with its type.
    static std::vector<Tensor> tensors(const Qwen35Shape &shape, Weights weights);
    // The weights in all tensors, and the bytes of their data.
    static std::uint64_t parameterCount(const Qwen35Shape &shape);
    static std::uint64_t dataBytes(const Qwen35Shape &shape, Weights weights);

    // Writes next to `path` and renames, so that a file at `path` is always whole. Throws
    // std::runtime_error when the file cannot be written.
    static void write(const std::string &path, const Qwen35Shape &shape, const Options &options);
    static void write(const std::string &path, const Qwen35Shape &shape) { write(path, shape, Options{}); }
};

} // namespace sovri
