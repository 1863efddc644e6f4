#pragma once

#include <QString>

namespace sovri {

// The fixed system prompts the language models receive. They live as resources of the library, one
// file per prompt, and are read once on first use; the texts are byte-exact and never change at run
// time.
class PromptLibrary {
public:
    enum class Prompt {
        remoteDictateSystem,
        remoteTranslateSystem,
        dictionaryLearningSystem,
        localPolishSystem,
        localTranslateSystem,
    };

    // The prompt's text. Thread-safe; the first call loads every prompt.
    static const QString& text(Prompt prompt);

    // Resource path of the prompt's file, for tests and diagnostics.
    static QString resourcePath(Prompt prompt);
};

}  // namespace sovri
