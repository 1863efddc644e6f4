#pragma once

#include <array>
#include <cstdint>

namespace sovri {

// The hyper-parameters of a language model of llama.cpp's architecture `qwen35`: a hybrid whose
// every n-th layer uses full attention (a gated query, grouped keys and values, interleaved
// multi-axis rotary embedding over part of each head) and whose other layers use linear attention
// (Gated DeltaNet), with a SwiGLU feed-forward in every layer and tied embeddings.
struct Qwen35Shape {
    std::uint32_t embeddingLength = 0;
    std::uint32_t feedForwardLength = 0;
    std::uint32_t blockCount = 0;
    std::uint32_t fullAttentionInterval = 0;
    std::uint32_t headCount = 0;
    std::uint32_t headCountKv = 0;
    std::uint32_t headLength = 0; // of queries, keys and values alike
    std::uint32_t ropeDimensionCount = 0;
    std::array<std::int32_t, 4> ropeSections{}; // pairs of rotary dimensions per axis
    float ropeFreqBase = 0;
    float rmsEpsilon = 0;
    std::uint32_t contextLength = 0;
    std::uint32_t linearKeyHeads = 0;
    std::uint32_t linearValueHeads = 0;
    std::uint32_t linearHeadLength = 0; // of linear-attention keys and values alike
    std::uint32_t convolutionKernel = 0;
    std::uint32_t vocabularySize = 0;

    // The text model of the default local model, `unsloth/Qwen3.5-4B-GGUF:Q4_K_M`.
    static constexpr Qwen35Shape qwen35_4B()
    {
        Qwen35Shape shape;
        shape.embeddingLength = 2560;
        shape.feedForwardLength = 9216;
        shape.blockCount = 32;
        shape.fullAttentionInterval = 4;
        shape.headCount = 16;
        shape.headCountKv = 4;
        shape.headLength = 256;
        shape.ropeDimensionCount = 64; // partial rotary factor 0.25
        // Not in the published figures known here: the values of the family's published models.
        shape.ropeSections = {11, 11, 10, 0};
        shape.ropeFreqBase = 10'000'000.0f;
        shape.rmsEpsilon = 1e-6f;
        shape.contextLength = 262'144;
        shape.linearKeyHeads = 16;
        shape.linearValueHeads = 32;
        shape.linearHeadLength = 128;
        shape.convolutionKernel = 4;
        shape.vocabularySize = 248'320;
        return shape;
    }

    // The same architecture, small enough for a test: every matrix row still holds whole
    // 256-wide quantisation blocks, so that the quantisation mix is the full model's.
    static constexpr Qwen35Shape scaledDown()
    {
        Qwen35Shape shape = qwen35_4B();
        shape.embeddingLength = 256;
        shape.feedForwardLength = 512;
        shape.blockCount = 8;
        shape.headCount = 4;
        shape.headCountKv = 2;
        shape.headLength = 64;
        shape.ropeDimensionCount = 16;
        shape.ropeSections = {3, 3, 2, 0};
        shape.contextLength = 4096;
        shape.linearKeyHeads = 4;
        shape.linearValueHeads = 8;
        shape.linearHeadLength = 32;
        shape.vocabularySize = 24'576; // every CJK character still one token
        return shape;
    }

    constexpr bool isFullAttention(std::uint32_t layer) const { return (layer + 1) % fullAttentionInterval == 0; }
    constexpr std::uint32_t linearInnerSize() const { return linearValueHeads * linearHeadLength; }
    constexpr std::uint32_t linearKeySize() const { return linearKeyHeads * linearHeadLength; }
};

} // namespace sovri
