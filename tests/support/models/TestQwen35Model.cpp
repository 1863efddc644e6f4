/*
 * Writes a random-weight model of a given shape, streaming the weights so that large models need
 * little memory when quantised. One tensor list, made by tensors(), drives everything: the
 * parameter and byte counts are sums over it, and write() describes, places and fills tensors in
 * its order. The vocabulary is grown separately to an exact size by a builder that drops repeats.
 * write() gathers metadata, vocabulary and tensor descriptions first, because the header can be
 * produced only when all of them are known, and then draws each tensor's data straight into the
 * file.
 */
#include "TestQwen35Model.h"

#include "ByteLevelVocabulary.h"
#include "TestLanguageModel.h"

#include <ggml.h>
#include <gguf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_set>
#include <stdexcept>

namespace sovri {

namespace {

constexpr const char *architecture = "qwen35";
constexpr std::uint32_t mostlyQ4KM = 15; // llama.cpp's LLAMA_FTYPE_MOSTLY_Q4_K_M
constexpr std::uint32_t allF32 = 0;

// llama.cpp's quantiser gives some layers more bits: the first and last eighth, and every third
// one between.
bool usesMoreBits(int index, int count)
{
    // For 24 layers the bounds are 3 and 21: layers 0 to 2 and 21 to 23 qualify, and between them
    // 5, 8, 11, 14, 17 and 20. The first test also keeps the left side of the remainder from going
    // negative.
    return index < count / 8 || index >= 7 * count / 8 || (index - count / 8) % 3 == 2;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    // The length test must come first, as the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The type llama.cpp's Q4_K_M quantisation gives each tensor of this architecture.
void applyQ4KMMix(std::vector<TestQwen35Model::Tensor> &tensors, std::uint32_t blockCount)
{
    auto isValueLike = [](const std::string &name) {
        return endsWith(name, ".attn_v.weight") || endsWith(name, ".attn_qkv.weight");
    };
    // The rule for extra bits needs the total, so the value-like tensors are counted before any
    // type is assigned.
    int valueLikeCount = 0;
    for (const auto &tensor : tensors)
        valueLikeCount += isValueLike(tensor.name) ? 1 : 0;
    // Counts value-like tensors in list order, across both kinds of layer, whereas ffn_down uses
    // the layer number taken from its name.
    int valueLikeIndex = 0;
    for (auto &tensor : tensors) {
        const std::string &name = tensor.name;
        // Vectors, norms and the short convolution kernels stay F32. A kernel's rows are only as
        // long as the convolution, far from a whole block.
        const bool quantisable = tensor.height > 0 && endsWith(name, "weight") && !endsWith(name, "_norm.weight")
                                 && name.find("ssm_conv1d") == std::string::npos;
        if (!quantisable) {
            tensor.ggmlType = GGML_TYPE_F32;
            continue;
        }
        // Q4_K and Q6_K both pack 256 weights to a block, so this one test covers either choice: a
        // width of 1024 gives four blocks a row, a width of 1000 is refused.
        if (tensor.width % ggml_blck_size(GGML_TYPE_Q4_K) != 0)
            throw std::invalid_argument("a quantised row must hold whole blocks: " + name);
        // Stays -1 for names outside a block, such as the token embedding, whose branch does not
        // use it.
        int layer = -1;
        std::sscanf(name.c_str(), "blk.%d.", &layer);
        if (name == "token_embd.weight") // tied: it is the output layer too
            tensor.ggmlType = GGML_TYPE_Q6_K;
        else if (isValueLike(name))
            tensor.ggmlType = usesMoreBits(valueLikeIndex++, valueLikeCount) ? GGML_TYPE_Q6_K : GGML_TYPE_Q4_K;
        else if (endsWith(name, ".ffn_down.weight"))
            tensor.ggmlType = usesMoreBits(layer, static_cast<int>(blockCount)) ? GGML_TYPE_Q6_K : GGML_TYPE_Q4_K;
        else
            tensor.ggmlType = GGML_TYPE_Q4_K;
    }
}

std::uint64_t tensorBytes(const TestQwen35Model::Tensor &tensor)
{
    // Rows are sized separately because blocks do not span rows. A vector counts as one row: 64
    // floats take 256 bytes, and a Q4_K row of 256 weights takes 144.
    return ggml_row_size(static_cast<ggml_type>(tensor.ggmlType), tensor.width)
           * static_cast<std::uint64_t>(std::max<std::int64_t>(tensor.height, 1));
}

void appendUtf8(std::string &text, std::uint32_t codePoint)
{
    // Handles code points up to 0xFFFF, which is as far as three bytes reach. U+4E00 becomes E4 B8
    // 80.
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Builds the vocabulary in rank order without repeating a token or a merge.
class VocabularyBuilder {
public:
    // The limit covers the byte tokens but not the specials. The bytes are added without testing
    // it, so it should be at least 256.
    explicit VocabularyBuilder(std::size_t regularTokens) : m_regular(regularTokens)
    {
        for (const auto &byte : ByteLevelVocabulary::byteAlphabet()) {
            m_vocabulary.add(byte, ByteLevelVocabulary::normal);
            m_known.insert(byte);
        }
    }

    // Looks at tokens only: a merge that yields an already known token uses up no room.
    bool full() const { return m_vocabulary.tokens.size() >= m_regular; }

    void merge(const std::string &left, const std::string &right)
    {
        // Fullness is tested first so that a refused pair is not recorded as done. The space is a
        // clear separator, since the byte alphabet writes a space as another character.
        if (full() || !m_merges.insert(left + " " + right).second)
            return;
        // Two merges may lead to the same text: after "th" + "e", the pair "t" + "he" adds its
        // rule but no second "the" token.
        if (m_known.insert(left + right).second)
            m_vocabulary.addMerge(left, right);
        else
            m_vocabulary.merges.push_back(left + " " + right);
    }

    // Merges learnt from the words of `text` as the pre-tokenizer cuts them (a leading space or
    // mark stays with its word), most frequent pair first, until each word is one token.
    void learnWords(const std::string &text)
    {
        const auto &alphabet = ByteLevelVocabulary::byteAlphabet();
        auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        // Repeated words are kept as separate entries, so the pair counts below reflect how often
        // each word occurs.
        std::vector<std::vector<std::string>> words;
        for (std::size_t i = 0; i < text.size();) {
            if (!isLetter(text[i])) {
                ++i;
                continue;
            }
            std::vector<std::string> symbols;
            const char before = i > 0 ? text[i - 1] : '\n';
            // The range test precedes isdigit, which must not be given a negative char. A letter
            // cannot stand here, because the loop below consumes each run of letters whole.
            if (before != '\n' && before != '\r' && static_cast<unsigned char>(before) < 0x80 && !std::isdigit(before))
                symbols.push_back(alphabet[static_cast<unsigned char>(before)]);
            for (; i < text.size() && isLetter(text[i]); ++i)
                symbols.push_back(alphabet[static_cast<unsigned char>(text[i])]);
            words.push_back(std::move(symbols));
        }
        // All pairs are recounted every round, so the time grows with the text length times the
        // number of merges. Each round joins at least one pair, which guarantees an end even when
        // merge() finds the pair already known.
        while (!full()) {
            std::map<std::pair<std::string, std::string>, int> counts;
            for (const auto &word : words)
                for (std::size_t i = 0; i + 1 < word.size(); ++i)
                    ++counts[{word[i], word[i + 1]}];
            if (counts.empty())
                return;
            // On a tie the first pair in map order wins, which keeps the result repeatable. In
            // "banana" both "a" + "n" and "n" + "a" occur twice; "a" + "n" is taken and leaves b,
            // an, an, a.
            const auto best = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                return a.second < b.second;
            })->first;
            merge(best.first, best.second);
            for (auto &word : words) {
                for (std::size_t i = 0; i + 1 < word.size(); ++i) {
                    // After a join the scan moves on to the next symbol, so "aaa" with the pair
                    // "a" + "a" becomes "aa", "a".
                    if (word[i] == best.first && word[i + 1] == best.second) {
                        word[i] += word[i + 1];
                        word.erase(word.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    }
                }
            }
        }
    }

    // Whole characters of three UTF-8 bytes, each one token.
    void addCharacters(std::uint32_t first, std::uint32_t last)
    {
        const auto &alphabet = ByteLevelVocabulary::byteAlphabet();
        // Both ends must lie between 0x800 and 0xFFFF, because exactly three bytes are read below.
        for (std::uint32_t codePoint = first; codePoint <= last && !full(); ++codePoint) {
            std::string bytes;
            appendUtf8(bytes, codePoint);
            auto encoded = [&](std::size_t i) { return alphabet[static_cast<unsigned char>(bytes[i])]; };
            // Neighbouring characters share their first two bytes, so this merge is usually a
            // repeat and is dropped. U+4E00 adds the pair E4 B8 and then itself; U+4E01 adds only
            // itself.
            merge(encoded(0), encoded(1));
            merge(encoded(0) + encoded(1), encoded(2));
        }
    }

    // Lower-case Latin strings of growing length, with and without a leading space.
    void fillWithLatin()
    {
        const std::string space = ByteLevelVocabulary::byteAlphabet()[' '];
        std::vector<std::string> words;
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            words.emplace_back(1, letter);
            // The spaced single letters must exist before the loop, which extends them to spaced
            // strings.
            merge(space, words.back());
        }
        // Each round lengthens the strings of the round before, so the left side of every merge is
        // already a token. Length two offers up to 1352 merges, and as the length has no bound the
        // builder always reaches its limit.
        while (!full()) {
            std::vector<std::string> longer;
            for (const std::string &word : words) {
                for (char letter = 'a'; letter <= 'z' && !full(); ++letter) {
                    const std::string last(1, letter);
                    merge(word, last);
                    merge(space + word, last);
                    longer.push_back(word + last);
                }
            }
            words = std::move(longer);
        }
    }

    ByteLevelVocabulary finish()
    {
        m_vocabulary.addChatMlSpecials();
        // Moves the vocabulary out, so the builder must not be used afterwards.
        return std::move(m_vocabulary);
    }

private:
    std::size_t m_regular;
    ByteLevelVocabulary m_vocabulary;
    // Holds the text of each regular token for quick lookup and must grow together with the token
    // list.
    std::unordered_set<std::string> m_known;
    // Holds each accepted merge as "left right", the form in which the vocabulary stores it.
    std::unordered_set<std::string> m_merges;
};

// Bytes first; then the words of `commonText` whole, as a real vocabulary of this size holds the
// common words; then whole CJK characters, punctuation and arrows (each one token, as most common
// ones are in the real vocabulary); then Latin strings of growing length until the size is
// reached. The special tokens take the last ids.
ByteLevelVocabulary buildVocabulary(std::uint32_t size, const std::string &commonText)
{
    // The five places held back go to the special tokens that finish() adds. The size must be at
    // least 261 to leave room for the 256 bytes.
    VocabularyBuilder builder(size - 5);
    // Order sets priority: earlier merges get better ranks, and when the size is small the later
    // groups are the ones cut short.
    builder.learnWords(commonText);
    builder.addCharacters(0x2000, 0x21FF);
    builder.addCharacters(0x3000, 0x303F);
    builder.addCharacters(0xFF01, 0xFF5E);
    builder.addCharacters(0x4E00, 0x9FA5);
    builder.fillWithLatin();
    return builder.finish();
}

// SplitMix64: fast enough to draw gigabytes of blocks in a second or two.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The odd step takes the state through all 64-bit values before it repeats, so any seed
        // works, zero included.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 24 bits, which a float holds exactly, so the result is at least 0 and always
    // below 1.
    float uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 24); }
    float normal()
    {
        // Box-Muller transform. The floor keeps the logarithm finite when the draw is 0 and limits
        // the result to about 5.7 either way.
        const float u = std::max(uniform(), 1e-7f);
        return std::sqrt(-2.0f * std::log(u)) * std::cos(6.2831853f * uniform());
    }
    void fill(std::uint8_t *data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const std::uint64_t word = next();
            std::memcpy(data + i, &word, 8);
        }
        // The last one to seven bytes take a draw each.
        for (; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(next());
    }

private:
    std::uint64_t m_state;
};

void storeHalf(std::uint8_t *at, float value)
{
    const ggml_fp16_t half = ggml_fp32_to_fp16(value);
    // Copies bytes, so the target needs no particular alignment.
    std::memcpy(at, &half, sizeof half);
}

// Random blocks whose weights spread about ±0.02 around zero, as trained ones do.
void drawBlocks(ggml_type type, std::uint8_t *data, std::size_t blocks, Random &random)
{
    const std::size_t size = ggml_type_size(type);
    // Everything is random at first, including the scale fields. Those are overwritten below,
    // since random half floats could be huge, infinite or not a number.
    random.fill(data, blocks * size);
    for (std::size_t block = 0; block < blocks; ++block) {
        std::uint8_t *at = data + block * size;
        if (type == GGML_TYPE_Q4_K) {
            // weight = d·scale·q − dmin·min with 6-bit scales and mins: dmin = 7.5·d centres it.
            storeHalf(at, 8e-5f);
            // 7.5 is the middle of the 4-bit range 0 to 15. With scale and min both 63, weights
            // run from -0.0378 to 8e-5 · 63 · 15 - 0.0378 = 0.0378.
            storeHalf(at + 2, 6e-4f);
        } else {
            // Q6_K: weight = d·scale·(q − 32), small signed scales.
            auto *scales = reinterpret_cast<std::int8_t *>(at + 192);
            // Keeps five random bits of each byte and shifts them to -16 to 15: 0xE7 gives 7 - 16
            // = -9. The largest weight is then 1.2e-4 · 16 · 32, about 0.061.
            for (int i = 0; i < 16; ++i)
                scales[i] = static_cast<std::int8_t>((at[192 + i] & 0x1F) - 16);
            storeHalf(at + 208, 1.2e-4f);
        }
    }
}

float floatValue(const std::string &name, Random &random)
{
    // Norms start as ones and consume no draw. The suffixes tested here must match the names given
    // in tensors(), otherwise a tensor falls through to the general spread at the end.
    if (endsWith(name, "_norm.weight"))
        return 1.0f;
    if (endsWith(name, ".ssm_a")) // −exp(A_log): every head decays
        return -(1.0f + 15.0f * random.uniform());
    // Gives values from -6 to -3.
    if (endsWith(name, ".ssm_dt.bias"))
        return -3.0f - 3.0f * random.uniform();
    if (endsWith(name, ".ssm_conv1d.weight"))
        return 0.2f * random.normal();
    return 0.02f * random.normal();
}

void writeTensorData(std::FILE *file, const TestQwen35Model::Tensor &tensor, Random &random)
{
    const auto type = static_cast<ggml_type>(tensor.ggmlType);
    std::vector<std::uint8_t> chunk;
    const std::uint64_t total = tensorBytes(tensor);
    if (type == GGML_TYPE_F32) {
        const std::uint64_t count = total / sizeof(float);
        // An F32 tensor is built whole in memory, unlike the quantised ones, so with Weights::f32
        // the largest tensor must fit.
        std::vector<float> values(count);
        for (float &value : values)
            value = floatValue(tensor.name, random);
        if (std::fwrite(values.data(), sizeof(float), count, file) != count)
            throw std::runtime_error("cannot write the model's weights");
        return;
    }
    const std::size_t blockBytes = ggml_type_size(type);
    // Divides evenly, because applyQ4KMMix accepts only rows of whole blocks.
    const std::uint64_t blocks = total / blockBytes;
    // Bounds the buffer to about 9.4 MB for Q4_K (144 bytes a block) and 13.8 MB for Q6_K (210
    // bytes).
    constexpr std::uint64_t blocksPerChunk = 1 << 16;
    chunk.resize(blocksPerChunk * blockBytes);
    for (std::uint64_t done = 0; done < blocks; done += blocksPerChunk) {
        // The last chunk may be short: 100000 blocks are written as 65536 and then 34464.
        const std::size_t count = static_cast<std::size_t>(std::min(blocksPerChunk, blocks - done));
        drawBlocks(type, chunk.data(), count, random);
        if (std::fwrite(chunk.data(), blockBytes, count, file) != count)
            throw std::runtime_error("cannot write the model's weights");
    }
}

struct GgmlContextDeleter {
    void operator()(ggml_context *context) const { ggml_free(context); }
};
struct GgufContextDeleter {
    void operator()(gguf_context *context) const { gguf_free(context); }
};
// Closes the file on exceptions too. The result of fclose is dropped here, which is why write()
// flushes and checks beforehand.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

void setHyperParameters(gguf_context *g, const Qwen35Shape &shape, TestQwen35Model::Weights weights)
{
    // Puts the architecture in front, as in "qwen35.block_count", so these keys always agree with
    // general.architecture.
    auto key = [](const char *name) { return std::string(architecture) + "." + name; };
    gguf_set_val_str(g, "general.architecture", architecture);
    gguf_set_val_str(g, "general.name", "sovri-random-qwen35");
    gguf_set_val_u32(g, "general.file_type", weights == TestQwen35Model::Weights::q4KM ? mostlyQ4KM : allF32);
    gguf_set_val_u32(g, "general.quantization_version", GGML_QNT_VERSION);
    gguf_set_val_u32(g, key("context_length").c_str(), shape.contextLength);
    gguf_set_val_u32(g, key("embedding_length").c_str(), shape.embeddingLength);
    gguf_set_val_u32(g, key("block_count").c_str(), shape.blockCount);
    gguf_set_val_u32(g, key("feed_forward_length").c_str(), shape.feedForwardLength);
    gguf_set_val_u32(g, key("full_attention_interval").c_str(), shape.fullAttentionInterval);
    gguf_set_val_u32(g, key("attention.head_count").c_str(), shape.headCount);
    gguf_set_val_u32(g, key("attention.head_count_kv").c_str(), shape.headCountKv);
    // Head length is stated outright because heads times length need not equal the embedding
    // length.
    gguf_set_val_u32(g, key("attention.key_length").c_str(), shape.headLength);
    gguf_set_val_u32(g, key("attention.value_length").c_str(), shape.headLength);
    gguf_set_val_f32(g, key("attention.layer_norm_rms_epsilon").c_str(), shape.rmsEpsilon);
    gguf_set_val_u32(g, key("rope.dimension_count").c_str(), shape.ropeDimensionCount);
    // The declared type makes gguf read four bytes per element, so ropeSections must hold 32-bit
    // integers.
    gguf_set_arr_data(g, key("rope.dimension_sections").c_str(), GGUF_TYPE_INT32, shape.ropeSections.data(),
                      shape.ropeSections.size());
    gguf_set_val_f32(g, key("rope.freq_base").c_str(), shape.ropeFreqBase);
    gguf_set_val_u32(g, key("ssm.conv_kernel").c_str(), shape.convolutionKernel);
    // The linear attention layers are described through the state-space keys: state size carries
    // the head length, group count the key heads and time step rank the value heads.
    gguf_set_val_u32(g, key("ssm.state_size").c_str(), shape.linearHeadLength);
    gguf_set_val_u32(g, key("ssm.group_count").c_str(), shape.linearKeyHeads);
    gguf_set_val_u32(g, key("ssm.time_step_rank").c_str(), shape.linearValueHeads);
    gguf_set_val_u32(g, key("ssm.inner_size").c_str(), shape.linearInnerSize());
}

} // namespace

std::vector<TestQwen35Model::Tensor> TestQwen35Model::tensors(const Qwen35Shape &shape, Weights weights)
{
    const std::int64_t width = shape.embeddingLength;
    // One factor is widened before multiplying so that the product is computed in 64 bits.
    const std::int64_t attention = std::int64_t(shape.headCount) * shape.headLength;
    const std::int64_t keyValue = std::int64_t(shape.headCountKv) * shape.headLength;
    // Queries and keys have the key size each and values the inner size: 2048 and 4096 would give
    // 2 · 2048 + 4096 = 8192.
    const std::int64_t linearMixed = 2 * std::int64_t(shape.linearKeySize()) + shape.linearInnerSize();
    std::vector<Tensor> list;
    auto add = [&](std::string name, std::int64_t ne0, std::int64_t ne1) {
        list.push_back({std::move(name), ne0, ne1, GGML_TYPE_F32});
    };
    // There is no separate output matrix, as this one serves both ends.
    add("token_embd.weight", width, shape.vocabularySize);
    add("output_norm.weight", width, 0);
    for (std::uint32_t layer = 0; layer < shape.blockCount; ++layer) {
        const std::string prefix = "blk." + std::to_string(layer) + ".";
        add(prefix + "attn_norm.weight", width, 0);
        add(prefix + "post_attention_norm.weight", width, 0);
        // The two kinds of layer differ only in their attention tensors; norms and feed-forward
        // are common to both.
        if (shape.isFullAttention(layer)) {
            add(prefix + "attn_q.weight", width, 2 * attention); // queries and their gate
            add(prefix + "attn_k.weight", width, keyValue);
            add(prefix + "attn_v.weight", width, keyValue);
            add(prefix + "attn_output.weight", attention, width);
            add(prefix + "attn_q_norm.weight", shape.headLength, 0);
            add(prefix + "attn_k_norm.weight", shape.headLength, 0);
        } else {
            add(prefix + "attn_qkv.weight", width, linearMixed);
            add(prefix + "attn_gate.weight", width, shape.linearInnerSize());
            // One row of kernel weights for each mixed query, key and value channel.
            add(prefix + "ssm_conv1d.weight", shape.convolutionKernel, linearMixed);
            add(prefix + "ssm_dt.bias", shape.linearValueHeads, 0);
            add(prefix + "ssm_a", shape.linearValueHeads, 0);
            add(prefix + "ssm_beta.weight", width, shape.linearValueHeads);
            add(prefix + "ssm_alpha.weight", width, shape.linearValueHeads);
            add(prefix + "ssm_norm.weight", shape.linearHeadLength, 0);
            add(prefix + "ssm_out.weight", shape.linearInnerSize(), width);
        }
        add(prefix + "ffn_gate.weight", width, shape.feedForwardLength);
        add(prefix + "ffn_up.weight", width, shape.feedForwardLength);
        add(prefix + "ffn_down.weight", shape.feedForwardLength, width);
    }
    // Runs on the finished list, since the mix depends on how many value-like tensors there are in
    // total.
    if (weights == Weights::q4KM)
        applyQ4KMMix(list, shape.blockCount);
    return list;
}

std::uint64_t TestQwen35Model::parameterCount(const Qwen35Shape &shape)
{
    std::uint64_t count = 0;
    // The count does not depend on the type. Asking for F32 skips the whole-block test, so shapes
    // that cannot be quantised can be counted too.
    for (const Tensor &tensor : tensors(shape, Weights::f32))
        count += static_cast<std::uint64_t>(tensor.width * std::max<std::int64_t>(tensor.height, 1));
    return count;
}

std::uint64_t TestQwen35Model::dataBytes(const Qwen35Shape &shape, Weights weights)
{
    std::uint64_t bytes = 0;
    // Sums tensor data alone; the file is larger by its header and the alignment gaps.
    for (const Tensor &tensor : tensors(shape, weights))
        bytes += tensorBytes(tensor);
    return bytes;
}

void TestQwen35Model::write(const std::string &path, const Qwen35Shape &shape, const Options &options)
{
    // Comes first so that a width unfit for quantising throws std::invalid_argument before a file
    // is opened.
    const std::vector<Tensor> list = tensors(shape, options.weights);

    std::unique_ptr<gguf_context, GgufContextDeleter> gguf(gguf_init_empty());
    gguf_context *g = gguf.get();
    setHyperParameters(g, shape, options.weights);
    buildVocabulary(shape.vocabularySize, options.commonText).writeTo(g, "qwen35", TestLanguageModel::chatTemplate());

    // Only the tensors' descriptions live in memory; their data is drawn as it is written.
    ggml_init_params params{list.size() * ggml_tensor_overhead() + 1024, nullptr, true};
    std::unique_ptr<ggml_context, GgmlContextDeleter> context(ggml_init(params));
    if (!context)
        throw std::runtime_error("cannot describe the model's tensors");
    // Adding in list order makes gguf's tensor index equal the list index, which the writing loop
    // relies on. gguf works out the offsets from type and shape, so no data is needed yet.
    for (const Tensor &tensor : list) {
        const auto type = static_cast<ggml_type>(tensor.ggmlType);
        ggml_tensor *t = tensor.height > 0 ? ggml_new_tensor_2d(context.get(), type, tensor.width, tensor.height)
                                           : ggml_new_tensor_1d(context.get(), type, tensor.width);
        ggml_set_name(t, tensor.name.c_str());
        gguf_add_tensor(g, t);
    }

    const std::string partial = path + ".part";
    {
        // The inner scope closes the file before the rename, which some systems refuse for an open
        // file.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(partial.c_str(), "wb"));
        if (!file)
            throw std::runtime_error("cannot write the model to " + path);
        // Must follow the last key and tensor, as the header holds them all, offsets included.
        std::vector<std::uint8_t> meta(gguf_get_meta_size(g));
        gguf_get_meta_data(g, meta.data());
        bool written = std::fwrite(meta.data(), 1, meta.size(), file.get()) == meta.size();
        Random random(0x5EED0000ull + options.seed);
        // Counted from the start of the data section, as gguf's tensor offsets are, not from the
        // start of the file.
        std::uint64_t position = 0;
        const std::vector<std::uint8_t> padding(gguf_get_alignment(g), 0);
        for (std::size_t i = 0; i < list.size() && written; ++i) {
            const std::uint64_t offset = gguf_get_tensor_offset(g, static_cast<std::int64_t>(i));
            // Fills the gap up to the next aligned offset with zeros. With an alignment of 32, a
            // tensor of 100 bytes at 0 is followed by one at 128, so 28 bytes are added.
            written = std::fwrite(padding.data(), 1, offset - position, file.get()) == offset - position;
            writeTensorData(file.get(), list[i], random);
            position = offset + tensorBytes(list[i]);
        }
        // Flushing brings out errors still hidden in the stream's buffer, such as a full disk,
        // while the old file at path is untouched.
        if (!written || std::fflush(file.get()) != 0)
            throw std::runtime_error("cannot write the model to " + path);
    }
    // Replaces an existing file. A failure throws filesystem_error, which is itself a
    // std::runtime_error.
    std::filesystem::rename(partial, path);
}

} // namespace sovri
