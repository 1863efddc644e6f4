/*
 * Writes a complete whisper.cpp model file of a given shape, filled with generated weights. The
 * order is that of the format: hyper-parameters, mel filters, vocabulary, then encoder and decoder
 * tensors, and finish() last. One lambda writes the layers of both halves, and the shape sets
 * their widths, counts and matrix type.
 */
#include "TestWhisperModel.h"

#include "GgmlFileWriter.h"

#include <vector>

namespace sovri {

void TestWhisperModel::write(const std::string &path, std::uint32_t seed)
{
    write(path, Shape(), seed);
}

void TestWhisperModel::write(const std::string &path, const Shape &shape, std::uint32_t seed)
{
    const std::int32_t vocabularySize = shape.vocabulary;
    constexpr std::int32_t audioContext = 1500;
    const std::int32_t state = shape.state;
    const std::int32_t heads = shape.heads;
    constexpr std::int32_t textContext = 448;
    const std::int32_t mels = shape.mels;
    constexpr std::int32_t fftBins = 201;
    constexpr std::int32_t textTokens = 50257;
    // The file type carries the quantisation version (2) in its thousands, as whisper.cpp writes it.
    const std::int32_t fileType = !shape.quantised ? 1 : shape.q5_1 ? 2009 : 2008;

    GgmlFileWriter out(path, seed);
    // State and heads appear twice, once for the audio half and once for the text half, so both
    // halves are equally wide.
    for (std::int32_t value : {vocabularySize, audioContext, state, heads, shape.audioLayers, textContext, state, heads,
                               shape.textLayers, mels, fileType})
        out.i32(value);

    out.i32(mels);
    out.i32(fftBins);
    // Gives each filter row m a single 1 at bin 2m: row 3 passes bin 6 only. Stored row by row, so
    // i / 201 is the row and i % 201 the bin.
    for (int i = 0; i < mels * fftBins; ++i)
        out.f32Value((i % fftBins) == (i / fftBins) * 2 ? 1.0f : 0.0f);

    // The text tokens; whisper.cpp names the special ones itself.
    out.i32(textTokens);
    for (std::int32_t token = 0; token < textTokens; ++token) {
        // Token 65 becomes "A", token 10 becomes "?" and token 300 becomes " w300".
        if (token < 256) {
            const bool printable = token >= 0x20 && token <= 0x7E;
            out.bytes(std::string(1, printable ? static_cast<char>(token) : '?'));
        } else {
            out.bytes(" w" + std::to_string(token));
        }
    }

    using T = GgmlFileWriter;
    // Must follow the same conditions as fileType, which announces this type to the loader. The q5
    // types pack rows in blocks of 32, so a quantised shape needs a state divisible by 32, as 512,
    // 768 and 1280 are.
    const T::TensorType matrix = !shape.quantised ? T::f16 : shape.q5_1 ? T::q5_1 : T::q5_0;
    auto block = [&](const std::string &prefix, bool cross) {
        auto attention = [&](const std::string &name) {
            out.tensor(prefix + name + "_ln.weight", {state}, T::f32, 0, 1.0f);
            out.tensor(prefix + name + "_ln.bias", {state}, T::f32, 0);
            out.tensor(prefix + name + ".query.weight", {state, state}, matrix, 0.05f);
            out.tensor(prefix + name + ".query.bias", {state}, T::f32, 0);
            // Whisper's key projection has no bias, unlike query, value and out.
            out.tensor(prefix + name + ".key.weight", {state, state}, matrix, 0.05f);
            out.tensor(prefix + name + ".value.weight", {state, state}, matrix, 0.05f);
            out.tensor(prefix + name + ".value.bias", {state}, T::f32, 0);
            out.tensor(prefix + name + ".out.weight", {state, state}, matrix, 0.05f);
            out.tensor(prefix + name + ".out.bias", {state}, T::f32, 0);
        };
        attention("attn");
        if (cross)
            attention("cross_attn");
        out.tensor(prefix + "mlp_ln.weight", {state}, T::f32, 0, 1.0f);
        out.tensor(prefix + "mlp_ln.bias", {state}, T::f32, 0);
        out.tensor(prefix + "mlp.0.weight", {state, 4 * state}, matrix, 0.05f);
        out.tensor(prefix + "mlp.0.bias", {4 * state}, T::f32, 0);
        out.tensor(prefix + "mlp.2.weight", {4 * state, state}, matrix, 0.05f);
        out.tensor(prefix + "mlp.2.bias", {state}, T::f32, 0);
    };

    out.tensor("encoder.positional_embedding", {state, audioContext}, T::f32, 0.05f);
    // The convolution kernels stay half precision even in a quantised shape.
    out.tensor("encoder.conv1.weight", {3, mels, state}, T::f16, 0.05f);
    out.tensor("encoder.conv1.bias", {1, state}, T::f32, 0);
    out.tensor("encoder.conv2.weight", {3, state, state}, T::f16, 0.05f);
    out.tensor("encoder.conv2.bias", {1, state}, T::f32, 0);
    out.tensor("encoder.ln_post.weight", {state}, T::f32, 0, 1.0f);
    out.tensor("encoder.ln_post.bias", {state}, T::f32, 0);
    for (std::int32_t i = 0; i < shape.audioLayers; ++i)
        block("encoder.blocks." + std::to_string(i) + ".", false);

    out.tensor("decoder.positional_embedding", {state, textContext}, T::f32, 0.05f);
    // One row per vocabulary entry, special tokens included, so it is sized by vocabularySize and
    // not by textTokens.
    out.tensor("decoder.token_embedding.weight", {state, vocabularySize}, matrix, 0.5f);
    out.tensor("decoder.ln.weight", {state}, T::f32, 0, 1.0f);
    out.tensor("decoder.ln.bias", {state}, T::f32, 0);
    for (std::int32_t i = 0; i < shape.textLayers; ++i)
        block("decoder.blocks." + std::to_string(i) + ".", true);
    out.finish();
}

} // namespace sovri
