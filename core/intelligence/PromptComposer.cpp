/*
 * Builds the prompt pair from a request: dictionary entries become glossary lines, the captured
 * context becomes labelled lines, and both precede the transcript in the user prompt.
 */
#include "core/intelligence/PromptComposer.h"

#include "core/intelligence/PromptLibrary.h"
#include "core/text/GraphemeClusters.h"

#include <QStringList>

namespace sovri {

ComposedPrompts PromptComposer::prompts(const IntelligenceRequest& request, const QString& cleanedTranscript) const
{
    const CapturedContext& context = request.context;
    const bool translate = request.task == IntelligenceTask::translate;

    QStringList glossary;
    for (const DictionaryEntry& entry : request.dictionary) {
        // Counts the entries kept, so skipped ones use no place and dictionary order decides which
        // entries fit.
        if (glossary.size() == maximumGlossaryEntries)
            break;
        const auto& scope = entry.applicationBundleIdentifier;
        // An entry without a scope applies everywhere. A scoped one needs an equal bundle
        // identifier, so a context without one drops it.
        if (scope && !(context.bundleIdentifier && *scope == *context.bundleIdentifier))
            continue;
        glossary << entry.phrase + u" \u2192 "_qs + entry.replacement;
    }

    // A present but empty value still gives its line.
    QStringList lines{u"Application: "_qs + context.applicationName};
    if (context.windowTitle)
        lines << u"Window: "_qs + *context.windowTitle;
    if (context.focusedText)
        lines << u"Nearby text: "_qs + GraphemeClusters::first(*context.focusedText, maximumNearbyTextCharacters);
    if (request.toneInstruction)
        lines << u"Application style: "_qs + *request.toneInstruction;
    if (!glossary.isEmpty())
        lines << u"Glossary:\n"_qs + glossary.join(u'\n');

    QString user;
    // English stands in only for an absent target language; a present but empty one is written as
    // it is.
    if (translate)
        user = u"Target language: "_qs + request.targetLanguage.value_or(u"English"_qs) + u'\n';
    user += u"Context:\n"_qs + lines.join(u'\n') + dictationHeading() + cleanedTranscript;

    const auto prompt = translate ? PromptLibrary::Prompt::localTranslateSystem : PromptLibrary::Prompt::localPolishSystem;
    return {PromptLibrary::text(prompt), user};
}

}  // namespace sovri
