/*
 * Builds a tiny GGUF model in memory and saves it in one call. The vocabulary comes first, because
 * its size fixes the height of the embedding and output matrices as well as a metadata value. One
 * ggml context then holds all weights, each tensor being filled and registered with the gguf
 * context as it is created. The printable flags gathered with the vocabulary later steer the
 * output layer, and both contexts must stay alive until the file is written.
 */
#include "TestLanguageModel.h"

#include "ByteLevelVocabulary.h"

#include <ggml.h>
#include <gguf.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace sovri {

namespace {

constexpr int embeddingLength = 64;
constexpr int layerCount = 2;
constexpr int headCount = 4;
constexpr int feedForwardLength = 128;

// The flags run parallel to tokens and are indexed by token id, so whatever adds a token must also
// add a flag.
struct Vocabulary : ByteLevelVocabulary {
    std::vector<bool> printable; // decodes to printable ASCII only
};

Vocabulary buildVocabulary()
{
    Vocabulary vocabulary;
    const auto &alphabet = ByteLevelVocabulary::byteAlphabet();
    // Byte tokens go in first and in order, which makes the id of each equal to its byte value.
    for (int byte = 0; byte < 256; ++byte) {
        vocabulary.add(alphabet[byte], ByteLevelVocabulary::normal);
        vocabulary.printable.push_back(byte >= 0x20 && byte <= 0x7E);
    }
    // A few hundred tokens in all: the space-prefixed letters and common English pairs.
    const std::string space = alphabet[' '];
    std::vector<std::pair<std::string, std::string>> pairs;
    for (char letter = 'a'; letter <= 'z'; ++letter)
        pairs.emplace_back(space, std::string(1, letter));
    for (const char *pair : {"th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ti", "es", "or",
                             "te", "of", "ed", "is", "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha",
                             "as", "ou", "io", "le", "ve", "co", "me", "de", "hi", "ri", "ro", "ic", "ne",
                             "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si", "om", "ur"}) {
        pairs.emplace_back(std::string(1, pair[0]), std::string(1, pair[1]));
    }
    // Each merge adds one token, and both of its sides are already byte tokens. With 256 bytes, 26
    // spaced letters and 50 pairs, the specials start at id 332.
    for (const auto &[left, right] : pairs) {
        vocabulary.addMerge(left, right);
        vocabulary.printable.push_back(true);
    }
    vocabulary.addChatMlSpecials();
    // The specials get false, so under printableAsciiOnly the end marker is suppressed too and a
    // reply has to be stopped by a limit.
    vocabulary.printable.resize(vocabulary.tokens.size(), false);
    return vocabulary;
}

struct GgmlContextDeleter {
    void operator()(ggml_context *context) const { ggml_free(context); }
};
struct GgufContextDeleter {
    void operator()(gguf_context *context) const { gguf_free(context); }
};

} // namespace

std::string TestLanguageModel::chatTemplate()
{
    // The doubled backslashes leave \n for the template engine to interpret. The empty think block
    // is added only when enable_thinking is defined and false; leaving it undefined gives the
    // plain assistant opening. TestQwen35Model::write uses this template as well.
    return "{%- for message in messages -%}"
           "{{- '<|im_start|>' + message.role + '\\n' + message.content + '<|im_end|>\\n' -}}"
           "{%- endfor -%}"
           "{%- if add_generation_prompt -%}"
           "{{- '<|im_start|>assistant\\n' -}}"
           "{%- if enable_thinking is defined and enable_thinking is false -%}"
           "{{- '<think>\\n\\n</think>\\n\\n' -}}"
           "{%- endif -%}"
           "{%- endif -%}";
}

void TestLanguageModel::write(const std::string &path, const Options &options)
{
    const Vocabulary vocabulary = buildVocabulary();
    const auto vocabularySize = static_cast<std::int64_t>(vocabulary.tokens.size());

    std::unique_ptr<gguf_context, GgufContextDeleter> gguf(gguf_init_empty());
    gguf_context *g = gguf.get();
    gguf_set_val_str(g, "general.architecture", "llama");
    gguf_set_val_str(g, "general.name", "sovri-test-model");
    gguf_set_val_u32(g, "general.file_type", 0);
    gguf_set_val_u32(g, "llama.context_length", options.contextLength);
    gguf_set_val_u32(g, "llama.embedding_length", embeddingLength);
    gguf_set_val_u32(g, "llama.block_count", layerCount);
    gguf_set_val_u32(g, "llama.feed_forward_length", feedForwardLength);
    gguf_set_val_u32(g, "llama.attention.head_count", headCount);
    gguf_set_val_u32(g, "llama.attention.head_count_kv", headCount);
    // Rotary positions cover one head: 64 / 4 = 16 dimensions.
    gguf_set_val_u32(g, "llama.rope.dimension_count", embeddingLength / headCount);
    gguf_set_val_f32(g, "llama.rope.freq_base", 10000.0f);
    gguf_set_val_f32(g, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_u32(g, "llama.vocab_size", static_cast<std::uint32_t>(vocabularySize));

    vocabulary.writeTo(g, "qwen2", options.withChatTemplate ? chatTemplate() : std::string());

    // Tensors, with room for their data.
    const std::size_t floats = static_cast<std::size_t>(
        2 * vocabularySize * embeddingLength + embeddingLength
        + layerCount * (2 * embeddingLength + 4 * embeddingLength * embeddingLength
                        + 3 * embeddingLength * feedForwardLength));
    // Embedding, output norm and output make three; each layer adds two norms, four attention and
    // three feed-forward matrices, so 21 here. This count and the float count above must follow
    // any change to the tensors below, since the context's pool has a fixed size.
    const std::size_t tensorCount = 3 + layerCount * 9;
    ggml_init_params params{floats * sizeof(float) + tensorCount * ggml_tensor_overhead() + 1024, nullptr, false};
    std::unique_ptr<ggml_context, GgmlContextDeleter> context(ggml_init(params));
    if (!context)
        throw std::runtime_error("cannot allocate the test model");

    std::mt19937 random(options.seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    // A height of 0 makes a vector, and a scale of 0 fills with ones without drawing. The returned
    // pointer stays valid as long as the context, and edits made through it after registration
    // still reach the file. All tensors share one generator, so reordering the calls changes the
    // weights for a given seed.
    auto tensor = [&](const std::string &name, std::int64_t width, std::int64_t height, float scale) {
        ggml_tensor *t = height > 0 ? ggml_new_tensor_2d(context.get(), GGML_TYPE_F32, width, height)
                                    : ggml_new_tensor_1d(context.get(), GGML_TYPE_F32, width);
        ggml_set_name(t, name.c_str());
        auto *data = static_cast<float *>(t->data);
        for (std::int64_t i = 0; i < ggml_nelements(t); ++i)
            data[i] = scale == 0 ? 1.0f : normal(random) * scale;
        gguf_add_tensor(g, t);
        return data;
    };

    // Dimension 0 of every embedding is a large constant that the small layers leave nearly alone, so
    // that after the final norm it works as a bias: the output rows of tokens that must not be drawn
    // weigh it strongly negative.
    float *embeddings = tensor("token_embd.weight", embeddingLength, vocabularySize, 0.02f);
    for (std::int64_t token = 0; token < vocabularySize; ++token)
        embeddings[token * embeddingLength] = 1.0f;
    tensor("output_norm.weight", embeddingLength, 0, 0);
    float *output = tensor("output.weight", embeddingLength, vocabularySize, 1.0f);
    for (std::int64_t token = 0; token < vocabularySize; ++token) {
        const bool allowed = !options.printableAsciiOnly || vocabulary.printable[static_cast<std::size_t>(token)];
        // Worked through without the layers: an embedding of 1 plus 63 values near 0.02 has a root
        // mean square of about 0.127, so the norm lifts dimension 0 to about 7.9. A weight of -10
        // then costs a token about 79, while the other dimensions spread the scores by only about
        // 1.3. Allowed tokens get exactly 0 so that none of them is favoured.
        output[token * embeddingLength] = allowed ? 0.0f : -10.0f;
    }
    for (int layer = 0; layer < layerCount; ++layer) {
        const std::string prefix = "blk." + std::to_string(layer) + ".";
        tensor(prefix + "attn_norm.weight", embeddingLength, 0, 0);
        tensor(prefix + "attn_q.weight", embeddingLength, embeddingLength, 0.02f);
        tensor(prefix + "attn_k.weight", embeddingLength, embeddingLength, 0.02f);
        tensor(prefix + "attn_v.weight", embeddingLength, embeddingLength, 0.02f);
        tensor(prefix + "attn_output.weight", embeddingLength, embeddingLength, 0.02f);
        tensor(prefix + "ffn_norm.weight", embeddingLength, 0, 0);
        tensor(prefix + "ffn_gate.weight", embeddingLength, feedForwardLength, 0.02f);
        tensor(prefix + "ffn_up.weight", embeddingLength, feedForwardLength, 0.02f);
        tensor(prefix + "ffn_down.weight", feedForwardLength, embeddingLength, 0.02f);
    }

    // The false asks for the tensor data as well as the metadata; the data is read from the ggml
    // context here.
    if (!gguf_write_to_file(g, path.c_str(), false))
        throw std::runtime_error("cannot write the test model to " + path);
}

} // namespace sovri
