#include "TestLanguageModel.h"

#include <ggml.h>
#include <gguf.h>

#include <array>
#include <cstring>
#include <map>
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

// GPT-2's byte-level alphabet: every byte is one printable code point.
std::array<std::string, 256> byteAlphabet()
{
    std::array<std::string, 256> alphabet;
    int next = 256;
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174);
        const int codePoint = printable ? byte : next++;
        std::string text;
        if (codePoint < 0x80) {
            text.push_back(static_cast<char>(codePoint));
        } else {
            text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
        alphabet[byte] = text;
    }
    return alphabet;
}

struct Vocabulary {
    std::vector<std::string> tokens;
    std::vector<std::int32_t> types;
    std::vector<std::string> merges;
    std::vector<bool> printable; // decodes to printable ASCII only
    std::int32_t endOfText = 0;
    std::int32_t imStart = 0;
    std::int32_t imEnd = 0;
};

Vocabulary buildVocabulary()
{
    enum : std::int32_t { normal = 1, control = 3, userDefined = 4 };
    Vocabulary vocabulary;
    const auto alphabet = byteAlphabet();
    std::map<std::string, bool> printableByText;
    for (int byte = 0; byte < 256; ++byte) {
        vocabulary.tokens.push_back(alphabet[byte]);
        vocabulary.types.push_back(normal);
        const bool printable = byte >= 0x20 && byte <= 0x7E;
        vocabulary.printable.push_back(printable);
        printableByText[alphabet[byte]] = printable;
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
    for (const auto &[left, right] : pairs) {
        vocabulary.merges.push_back(left + " " + right);
        vocabulary.tokens.push_back(left + right);
        vocabulary.types.push_back(normal);
        vocabulary.printable.push_back(true);
    }
    auto addSpecial = [&](const std::string &text, std::int32_t type) {
        vocabulary.tokens.push_back(text);
        vocabulary.types.push_back(type);
        vocabulary.printable.push_back(false);
        return static_cast<std::int32_t>(vocabulary.tokens.size() - 1);
    };
    vocabulary.endOfText = addSpecial("<|endoftext|>", control);
    vocabulary.imStart = addSpecial("<|im_start|>", control);
    vocabulary.imEnd = addSpecial("<|im_end|>", control);
    addSpecial("<think>", userDefined);
    addSpecial("</think>", userDefined);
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
    gguf_set_val_u32(g, "llama.rope.dimension_count", embeddingLength / headCount);
    gguf_set_val_f32(g, "llama.rope.freq_base", 10000.0f);
    gguf_set_val_f32(g, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_u32(g, "llama.vocab_size", static_cast<std::uint32_t>(vocabularySize));

    gguf_set_val_str(g, "tokenizer.ggml.model", "gpt2");
    gguf_set_val_str(g, "tokenizer.ggml.pre", "qwen2");
    std::vector<const char *> tokens;
    for (const auto &token : vocabulary.tokens)
        tokens.push_back(token.c_str());
    gguf_set_arr_str(g, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
    gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, vocabulary.types.data(),
                      vocabulary.types.size());
    std::vector<const char *> merges;
    for (const auto &merge : vocabulary.merges)
        merges.push_back(merge.c_str());
    gguf_set_arr_str(g, "tokenizer.ggml.merges", merges.data(), merges.size());
    gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", static_cast<std::uint32_t>(vocabulary.imEnd));
    gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", static_cast<std::uint32_t>(vocabulary.endOfText));
    gguf_set_val_u32(g, "tokenizer.ggml.padding_token_id", static_cast<std::uint32_t>(vocabulary.endOfText));
    gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", false);
    if (options.withChatTemplate)
        gguf_set_val_str(g, "tokenizer.chat_template", chatTemplate().c_str());

    // Tensors, with room for their data.
    const std::size_t floats = static_cast<std::size_t>(
        2 * vocabularySize * embeddingLength + embeddingLength
        + layerCount * (2 * embeddingLength + 4 * embeddingLength * embeddingLength
                        + 3 * embeddingLength * feedForwardLength));
    const std::size_t tensorCount = 3 + layerCount * 9;
    ggml_init_params params{floats * sizeof(float) + tensorCount * ggml_tensor_overhead() + 1024, nullptr, false};
    std::unique_ptr<ggml_context, GgmlContextDeleter> context(ggml_init(params));
    if (!context)
        throw std::runtime_error("cannot allocate the test model");

    std::mt19937 random(options.seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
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

    if (!gguf_write_to_file(g, path.c_str(), false))
        throw std::runtime_error("cannot write the test model to " + path);
}

} // namespace sovri
