/*
 * Turns one correction request into the pair of messages for a model. The system message is a
 * fixed library text; everything specific to the edit, from the two spans to the surrounding text
 * and the application, travels in the JSON user message.
 */
#include "core/intelligence/DictionaryLearningPromptComposer.h"

#include "core/intelligence/PromptLibrary.h"
#include "core/model/Json.h"

namespace sovri {

const QString& DictionaryLearningPromptComposer::systemPrompt()
{
    return PromptLibrary::text(PromptLibrary::Prompt::dictionaryLearningSystem);
}

ComposedPrompts DictionaryLearningPromptComposer::prompts(const DictionaryLearningRequest& request) const
{
    const QJsonObject payload = json::ObjectWriter()
                                    .set(u"original_span"_qs, request.originalSpan())
                                    .set(u"corrected_span"_qs, request.correctedSpan())
                                    .setOptional(u"context_before"_qs, request.contextBefore())
                                    .setOptional(u"context_after"_qs, request.contextAfter())
                                    .set(u"application_name"_qs, request.applicationName())
                                    .setOptional(u"bundle_identifier"_qs, request.bundleIdentifier())
                                    .object();
    // The payload is serialised to bytes, then decoded as UTF-8 because the message is held as a
    // QString.
    return {systemPrompt(), QString::fromUtf8(json::toCompactBytes(payload))};
}

}  // namespace sovri
