/*
 * Writes a small voice-activity model to disk through one GgmlFileWriter: header numbers first,
 * then the named tensors, then finish(). The verdict enters the file at a single point, the bias
 * of the last layer.
 */
#include "TestVadModel.h"

#include "GgmlFileWriter.h"

#include <array>

namespace sovri {

void TestVadModel::write(const std::string &path, Verdict verdict, std::uint32_t seed)
{
    struct Layer {
        std::int32_t in, out, kernel;
    };
    // Each layer's output width is the next one's input: 129, 128, 64, 64, 128. The first 129 is
    // half of the 258 outputs of the transform tensor, and the last 128 equals hidden.
    constexpr std::array<Layer, 4> layers{{{129, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}}};
    constexpr std::int32_t hidden = 128;

    GgmlFileWriter out(path, seed);
    out.bytes("silero-16k");
    for (std::int32_t value : {5, 1, 2}) // version
        out.i32(value);
    out.i32(512); // window
    out.i32(64);  // context
    out.i32(static_cast<std::int32_t>(layers.size()));
    for (const Layer &layer : layers) {
        out.i32(layer.in);
        out.i32(layer.out);
        out.i32(layer.kernel);
    }
    for (std::int32_t value : {hidden, hidden, hidden, 1})
        out.i32(value);

    using T = GgmlFileWriter;
    out.tensor("_model.stft.forward_basis_buffer", {256, 1, 258}, T::f16, 0.05f);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::string prefix = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
        out.tensor(prefix + "weight", {layers[i].kernel, layers[i].in, layers[i].out}, T::f16, 0.05f);
        out.tensor(prefix + "bias", {layers[i].out}, T::f32, 0);
    }
    // An LSTM stacks its four gates in one matrix, hence 4 * 128 = 512 rows.
    out.tensor("_model.decoder.rnn.weight_ih", {hidden, 4 * hidden}, T::f32, 0.05f);
    out.tensor("_model.decoder.rnn.weight_hh", {hidden, 4 * hidden}, T::f32, 0.05f);
    out.tensor("_model.decoder.rnn.bias_ih", {4 * hidden}, T::f32, 0);
    out.tensor("_model.decoder.rnn.bias_hh", {4 * hidden}, T::f32, 0);
    // With no weight on its input, the final layer's output is the sigmoid of its bias.
    out.tensor("_model.decoder.decoder.2.weight", {hidden, 1}, T::f16, 0, 0.0f);
    // The sigmoid of 10 is about 0.99995 and that of -10 about 0.00005.
    out.tensor("_model.decoder.decoder.2.bias", {1}, T::f32, 0, verdict == Verdict::alwaysSpeech ? 10.0f : -10.0f);
    out.finish();
}

} // namespace sovri
