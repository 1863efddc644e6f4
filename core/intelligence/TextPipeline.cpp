/*
 * Cleans a transcript in a fixed chain of regex replacements, each working on the text the one
 * before it left. Fillers go first, then repeated words, then the dictionary entries that apply to
 * the target application, and last the spaces around punctuation. The fixed patterns are shared by
 * all calls, while dictionary patterns are built anew on each call.
 */
#include "core/intelligence/TextPipeline.h"

#include "core/intelligence/IcuRegex.h"
#include "core/text/UnicodeText.h"
#include "core/text/GraphemeClusters.h"

#include <unicode/regex.h>

#include <algorithm>

namespace sovri {

namespace {

// The fixed patterns, compiled once; a compiled ICU pattern may be shared between threads.
struct Patterns {
    IcuRegex spacesAndTabs{uR"([ \t]+)"_qs};
    IcuRegex manyLineFeeds{uR"(\n{3,})"_qs};
    // Group 1 keeps the separator before the filler, and the lookahead leaves the one after it,
    // which can then open the next match. Without a separator or text end on both sides nothing
    // matches, so "就是这样" stays whole.
    IcuRegex chineseFillers{uR"((?i)(^|[\s，。！？、])(?:嗯+|呃+|额+|那个|就是|然后呢)(?=$|[\s，。！？、]))"_qs};
    IcuRegex englishFillers{uR"((?i)\b(?:um+|uh+|erm+|you know)\b)"_qs};
    // At least one separator is required, so "haha" stays, and so does "a a", because a word needs
    // two characters. "The the the cat" becomes "The cat".
    IcuRegex repeatedWords{uR"((?i)\b([\p{L}\p{N}]{2,})(?:[ ,，、]+\1)+\b)"_qs};
    IcuRegex spaceBeforeMark{uR"(\s+([，。！？、；：,.!?;:]))"_qs};
    IcuRegex spaceAfterMark{uR"(([，。！？、；：])\s+)"_qs};
};

const Patterns& patterns()
{
    // C++ runs this initialisation once, even when several threads arrive together.
    static const Patterns compiled;
    return compiled;
}

QString collapseWhitespace(const QString& text)
{
    const Patterns& p = patterns();
    return p.manyLineFeeds.replaceLiterally(p.spacesAndTabs.replaceLiterally(text, u" "_qs), u"\n\n"_qs);
}

bool isAsciiWordScalar(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool appliesTo(const DictionaryEntry& entry, const std::optional<QString>& bundleIdentifier)
{
    if (!entry.applicationBundleIdentifier)
        return true;
    return bundleIdentifier && *entry.applicationBundleIdentifier == *bundleIdentifier;
}

}  // namespace

QString TextPipeline::clean(const QString& transcript, const QList<DictionaryEntry>& dictionary,
                            const std::optional<QString>& applicationBundleIdentifier) const
{
    const Patterns& p = patterns();
    QString text = UnicodeText::trimmed(transcript);
    text = collapseWhitespace(text);
    text = p.chineseFillers.replaceWithGroup(text, 1);
    // No group 1 here: the "$1" of the rule deletes the match.
    text = p.englishFillers.replaceWithGroup(text, 1);
    // A removed filler leaves the spaces on both its sides: "the um the cat" is "the  the cat" by
    // now. Because fillers are already gone, the next step sees the two words as neighbours and
    // leaves "the cat".
    text = collapseWhitespace(text);
    text = p.repeatedWords.replaceWithGroup(text, 1);
    // Runs before the spacing steps, so they also tidy punctuation that a replacement brings in.
    text = applyDictionary(text, dictionary, applicationBundleIdentifier);
    text = p.spaceBeforeMark.replaceWithGroup(text, 1);
    text = p.spaceAfterMark.replaceWithGroup(text, 1);
    return UnicodeText::trimmed(text);
}

QString TextPipeline::applyDictionary(const QString& text, const QList<DictionaryEntry>& dictionary,
                                      const std::optional<QString>& applicationBundleIdentifier)
{
    // The pointer refers into the caller's list, which outlives this call; the length is counted
    // once here, not in every comparison.
    struct Applicable {
        const DictionaryEntry* entry;
        qsizetype length;
    };
    QList<Applicable> applicable;
    for (const DictionaryEntry& entry : dictionary) {
        // An empty phrase would match between every two characters.
        if (!appliesTo(entry, applicationBundleIdentifier) || UnicodeText::trimmed(entry.phrase).isEmpty())
            continue;
        applicable.append({&entry, GraphemeClusters::count(entry.phrase)});
    }
    // "New York City" must run before "New York", which would otherwise rewrite part of it and
    // leave the longer phrase nothing to match. Equal lengths keep the caller's order.
    std::stable_sort(applicable.begin(), applicable.end(),
                     [](const Applicable& a, const Applicable& b) { return a.length > b.length; });

    QString result = text;
    // Each pass works on the previous result, so a later entry can also rewrite text that an
    // earlier replacement inserted.
    for (const Applicable& item : applicable) {
        const QString& phrase = item.entry->phrase;
        QString pattern = IcuRegex::escapedPattern(phrase);
        // Guards only where the phrase itself starts or ends with an ASCII word character, so that
        // "ai" leaves "said" alone while a Chinese phrase still matches inside longer words.
        if (isAsciiWordScalar(phrase.front().unicode()))
            pattern.prepend(uR"((?<![A-Za-z0-9_]))"_qs);
        if (isAsciiWordScalar(phrase.back().unicode()))
            pattern.append(uR"((?![A-Za-z0-9_]))"_qs);
        const IcuRegex regex(pattern, UREGEX_CASE_INSENSITIVE);
        if (!regex.isValid())
            continue;
        result = regex.replaceLiterally(result, item.entry->replacement);
    }
    return result;
}

}  // namespace sovri
