/*
 * Finds the manual dictionary entry whose phrase equals a whole transcript. Both sides go through
 * the same normalisation, so case and spacing do not decide a match, and one pass over the entries
 * notes the best candidate of each scope.
 */
#include "core/intelligence/SnippetResolver.h"

#include "core/text/CharacterProperties.h"
#include "core/text/UnicodeText.h"

#include <QLocale>

namespace sovri {

QString SnippetResolver::normalized(const QString& text)
{
    const QString trimmedText = UnicodeText::trimmed(text);
    QString joined;
    joined.reserve(trimmedText.size());
    bool pendingSpace = false;
    for (QChar c : trimmedText) {
        // A run is only noted here; its single space is written once the next visible character
        // arrives: "Hello \n World" gives "hello world".
        if (CharacterProperties::isWhiteSpaceOrNewline(c.unicode())) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !joined.isEmpty())
            joined.append(u' ');
        pendingSpace = false;
        joined.append(c);
    }
    return QLocale().toLower(joined);
}

std::optional<DictionaryEntry> SnippetResolver::resolve(const QString& transcript,
                                                        const QList<DictionaryEntry>& entries,
                                                        const std::optional<QString>& applicationBundleIdentifier)
{
    const QString key = normalized(transcript);
    // An empty key would otherwise equal the normalised form of a blank phrase.
    if (key.isEmpty())
        return std::nullopt;

    const DictionaryEntry* sameScope = nullptr;
    const DictionaryEntry* global = nullptr;
    for (const DictionaryEntry& entry : entries) {
        if (entry.source != DictionaryEntrySource::manual || entry.replacement == entry.phrase)
            continue;
        const auto& scope = entry.applicationBundleIdentifier;
        if (scope && !(applicationBundleIdentifier && *scope == *applicationBundleIdentifier))
            continue;
        if (normalized(entry.phrase) != key)
            continue;
        // With no target application both optionals are empty and compare equal, so a global entry
        // lands here too; the result is the same first global entry.
        if (scope == applicationBundleIdentifier && !sameScope)
            sameScope = &entry;
        if (!scope && !global)
            global = &entry;
    }
    if (sameScope)
        return *sameScope;
    if (global)
        return *global;
    return std::nullopt;
}

}  // namespace sovri
