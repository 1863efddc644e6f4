/*
 * Collects the tokens, types and merges of a byte-level tokenizer and stores them as GGUF
 * metadata. A token's id is its index in `tokens`, and `types` grows in step with it, so entries
 * go in through add(). The special tokens have to be added before writeTo(), which stores their
 * ids as unsigned values and would turn an unset -1 into 4294967295.
 */
#include "ByteLevelVocabulary.h"

#include <gguf.h>

namespace sovri {

const std::array<std::string, 256> &ByteLevelVocabulary::byteAlphabet()
{
    static const std::array<std::string, 256> alphabet = [] {
        std::array<std::string, 256> result;
        int next = 256;
        for (int byte = 0; byte < 256; ++byte) {
            // The 68 bytes outside these ranges take code points from 256 up, in byte order: byte
            // 0 becomes 256, the space (32) 288 and byte 173, the last, 323.
            const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174);
            const int codePoint = printable ? byte : next++;
            std::string text;
            if (codePoint < 0x80) {
                text.push_back(static_cast<char>(codePoint));
            } else {
                // Two UTF-8 bytes are enough, as no code point here exceeds 323: 288 (0x120) gives
                // 0xC4 0xA0.
                text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
                text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
            }
            result[byte] = text;
        }
        return result;
    }();
    return alphabet;
}

std::int32_t ByteLevelVocabulary::add(const std::string &text, TokenType type)
{
    tokens.push_back(text);
    types.push_back(type);
    return static_cast<std::int32_t>(tokens.size() - 1);
}

std::int32_t ByteLevelVocabulary::addMerge(const std::string &left, const std::string &right)
{
    // The space can separate the halves because byte-level text has none of its own: byte 32 is
    // written as code point 288. The position in `merges` is the rank, so earlier calls win.
    merges.push_back(left + " " + right);
    return add(left + right, normal);
}

void ByteLevelVocabulary::addChatMlSpecials()
{
    endOfText = add("<|endoftext|>", control);
    imStart = add("<|im_start|>", control);
    imEnd = add("<|im_end|>", control);
    add("<think>", userDefined);
    add("</think>", userDefined);
}

void ByteLevelVocabulary::writeTo(gguf_context *gguf, const std::string &preTokenizer,
                                  const std::string &chatTemplate) const
{
    gguf_set_val_str(gguf, "tokenizer.ggml.model", "gpt2");
    gguf_set_val_str(gguf, "tokenizer.ggml.pre", preTokenizer.c_str());
    // These pointers borrow from the strings in `tokens`, which must stay unchanged until the call
    // below has taken them.
    std::vector<const char *> texts;
    texts.reserve(tokens.size());
    for (const auto &token : tokens)
        texts.push_back(token.c_str());
    gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", texts.data(), texts.size());
    gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
    std::vector<const char *> pairs;
    pairs.reserve(merges.size());
    for (const auto &merge : merges)
        pairs.push_back(merge.c_str());
    gguf_set_arr_str(gguf, "tokenizer.ggml.merges", pairs.data(), pairs.size());
    gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", static_cast<std::uint32_t>(imEnd));
    gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", static_cast<std::uint32_t>(endOfText));
    gguf_set_val_u32(gguf, "tokenizer.ggml.padding_token_id", static_cast<std::uint32_t>(endOfText));
    gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", false);
    if (!chatTemplate.empty())
        gguf_set_val_str(gguf, "tokenizer.chat_template", chatTemplate.c_str());
}

} // namespace sovri
