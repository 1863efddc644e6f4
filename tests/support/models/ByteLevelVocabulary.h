#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct gguf_context;

namespace sovri {

// A GPT-2 style byte-level BPE vocabulary as the test model writers build it: tokens in byte-level
// form, their types and the merges in rank order, with the ChatML special tokens.
struct ByteLevelVocabulary {
    enum TokenType : std::int32_t { normal = 1, control = 3, userDefined = 4 };

    std::vector<std::string> tokens;
    std::vector<std::int32_t> types;
    std::vector<std::string> merges;
    std::int32_t endOfText = -1;
    std::int32_t imStart = -1;
    std::int32_t imEnd = -1;

    // GPT-2's byte-level alphabet: every byte is one printable code point.
    static const std::array<std::string, 256> &byteAlphabet();

    std::int32_t add(const std::string &text, TokenType type);
    // A token that joins two existing ones, with its merge.
    std::int32_t addMerge(const std::string &left, const std::string &right);
    // <|endoftext|>, <|im_start|>, <|im_end|>, <think> and </think>.
    void addChatMlSpecials();

    // The tokenizer keys of a GGUF file, with `chatTemplate` unless it is empty.
    void writeTo(gguf_context *gguf, const std::string &preTokenizer, const std::string &chatTemplate) const;
};

} // namespace sovri
