#pragma once

#include "core/intelligence/ComposedPrompts.h"
#include "core/model/capture/CapturedContext.h"
#include "core/model/intelligence/IntelligenceRequest.h"

#include <QString>
#include <QStringList>

namespace sovri {

// Writes what the remote model receives for a dictation or a translation: a fixed English system
// prompt and a compact JSON payload (sorted keys) with the transcript, the cleanup rules, the
// workspace and the personalisation, each shared only as far as the user's switches allow.
// Stateless; identical requests give byte-identical prompts.
class CloudPromptComposer {
public:
    static inline const QString dictatePromptVersion = QStringLiteral("J_input_method_fixes_json_v1");
    static constexpr qsizetype maximumKnownTerms = 40;
    static constexpr qsizetype maximumKnownTermCharacters = 40;
    static constexpr qsizetype maximumSelectedTextCharacters = 4096;
    static constexpr qsizetype maximumGlossaryEntries = 12;
    static constexpr qsizetype maximumCursorBeforeCharacters = 80;
    static constexpr qsizetype maximumCursorAfterCharacters = 40;

    CloudPromptComposer() = default;

    static const QString& dictateSystemPrompt();

    ComposedPrompts prompts(const IntelligenceRequest& request) const;

    // The text to insert from a dictation reply: the reply's "text" (fence and white space removed),
    // the empty text for a reply that looks like JSON but is not the expected object, and any other
    // reply exactly as received.
    static QString dictateText(const QString& reply);

    // "email", "chat", "code", "notes" or "document", from the application's name and identifier.
    static QString classifyApplicationType(const CapturedContext& context);

    // The payload's glossary and known terms, in the order they are sent.
    static QList<DictionaryEntry> selectGlossaryEntries(const IntelligenceRequest& request);
    static QStringList selectKnownTerms(const IntelligenceRequest& request);
};

}  // namespace sovri
