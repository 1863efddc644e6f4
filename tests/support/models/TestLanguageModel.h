#pragma once

#include <cstdint>
#include <string>

namespace sovri {

// A tiny random-weight language model in GGUF form (architecture llama, 64 wide, two layers) with a
// byte-level BPE vocabulary, the ChatML special tokens, <think> and </think>, and a ChatML template
// with an enable_thinking switch. It produces meaningless text quickly.
struct TestLanguageModel {
    struct Options {
        std::uint32_t seed = 1;
        std::uint32_t contextLength = 4096;
        // The output layer favours tokens of printable ASCII so strongly that nothing else is drawn.
        bool printableAsciiOnly = true;
        bool withChatTemplate = true;
    };

    // Throws std::runtime_error when the file cannot be written.
    static void write(const std::string &path, const Options &options);
    static void write(const std::string &path) { write(path, Options{}); }

    static std::string chatTemplate();
};

} // namespace sovri
