/*
 * Builds the system and user messages for a remote dictation or translation, and reads the text
 * back out of a dictation reply. The sharing switches are resolved first and the context is
 * clipped; both then govern the workspace values as well as which dictionary entries are picked.
 * The two selection functions filter, sort and cut the user's dictionary, and their results join
 * the transcript and the rules in one JSON payload. Nothing is kept between calls.
 */
#include "core/intelligence/CloudPromptComposer.h"

#include "core/text/UnicodeText.h"
#include "core/intelligence/PromptLibrary.h"
#include "core/model/Json.h"
#include "core/text/GraphemeClusters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <array>

namespace sovri {

namespace {

// Without a provider configuration everything is shared but the window title.
RemoteContextSharing sharingOf(const IntelligenceRequest& request)
{
    // A configuration's switches are taken as a whole; the defaults below are not mixed into them.
    if (request.remoteProvider)
        return request.remoteProvider->contextSharing;
    RemoteContextSharing defaults;
    defaults.windowTitle = false;
    return defaults;
}

// The context values as they may be sent, clipped before any switch is looked at.
struct ClippedContext {
    std::optional<QString> before;
    std::optional<QString> after;
    std::optional<QString> selection;

    // Keeps the text nearest the cursor: the end of what precedes it and the beginning of what
    // follows. Cutting by grapheme cluster means an emoji or a combined letter is not split at the
    // limit.
    explicit ClippedContext(const IntelligenceRequest& request)
    {
        const CapturedContext& context = request.context;
        // An absent text before the cursor falls back to the whole field; an empty one does not.
        const std::optional<QString>& source = context.cursorBefore ? context.cursorBefore : context.focusedText;
        if (source)
            before = GraphemeClusters::last(*source, CloudPromptComposer::maximumCursorBeforeCharacters);
        if (context.cursorAfter)
            after = GraphemeClusters::first(*context.cursorAfter, CloudPromptComposer::maximumCursorAfterCharacters);
        if (request.selectedText)
            selection = GraphemeClusters::first(*request.selectedText,
                                                CloudPromptComposer::maximumSelectedTextCharacters);
    }
};

bool isNonEmpty(const std::optional<QString>& value) { return value && !value->isEmpty(); }

// Global entries always; an application's own entries only while the application is shared.
bool entryApplies(const DictionaryEntry& entry, const IntelligenceRequest& request, const RemoteContextSharing& sharing)
{
    if (!entry.applicationBundleIdentifier)
        return true;
    // An application's own entry needs an exact, case-sensitive identifier match, so it is left
    // out when the context has no identifier.
    return sharing.application && request.context.bundleIdentifier
           && *entry.applicationBundleIdentifier == *request.context.bundleIdentifier;
}

// Any task other than translate is named "dictate".
QString taskWord(IntelligenceTask task) { return task == IntelligenceTask::translate ? u"translate"_qs : u"dictate"_qs; }

QJsonArray toArray(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts)
        array.append(text);
    return array;
}

// White space other than line breaks (a fence line may carry trailing blanks).
QString trimmedOfBlanks(QStringView line)
{
    // Tabs and Unicode space separators count as blanks.
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line.at(begin)))
        ++begin;
    while (end > begin && isBlank(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin).toString();
}

}  // namespace

const QString& CloudPromptComposer::dictateSystemPrompt()
{
    return PromptLibrary::text(PromptLibrary::Prompt::remoteDictateSystem);
}

// Matches keywords as substrings of the lower-cased name and identifier. Groups are tried in order
// and the first hit wins, so their order matters: an application called "Cursor Chat" is "chat",
// not "code", because the chat group comes earlier.
QString CloudPromptComposer::classifyApplicationType(const CapturedContext& context)
{
    const QString text = UnicodeText::lowercased(context.applicationName + u' ' + context.bundleIdentifier.value_or(QString()));
    struct Group {
        const char16_t* type;
        std::initializer_list<const char16_t*> keywords;
    };
    static const std::array<Group, 4> groups{{
        {u"email", {u"mail", u"outlook", u"spark"}},
        {u"chat", {u"messages", u"wechat", u"weixin", u"slack", u"discord", u"teams", u"telegram", u"chat"}},
        {u"code", {u"xcode", u"visual studio code", u"vscode", u"cursor", u"terminal", u"iterm", u"codex"}},
        {u"notes", {u"notes", u"obsidian", u"notion"}},
    }};
    for (const Group& group : groups) {
        for (const char16_t* keyword : group.keywords) {
            if (text.contains(QStringView(keyword)))
                return QString::fromUtf16(group.type);
        }
    }
    return u"document"_qs;
}

// Picks the entries whose phrase occurs in the text being sent, best candidates first. An empty
// result means that the dictionary is not shared or that nothing matched.
QList<DictionaryEntry> CloudPromptComposer::selectGlossaryEntries(const IntelligenceRequest& request)
{
    const RemoteContextSharing sharing = sharingOf(request);
    if (!sharing.dictionary)
        return {};
    const ClippedContext clipped(request);
    // Only text the switches allow is searched. Otherwise an entry in the glossary could reveal
    // that its phrase occurs in text the user chose to withhold.
    QStringList parts{request.transcript};
    if (sharing.nearbyText && clipped.before)
        parts << *clipped.before;
    if (sharing.nearbyText && clipped.after)
        parts << *clipped.after;
    if (sharing.selectedText && clipped.selection)
        parts << *clipped.selection;
    const QLocale locale;
    // Text and phrases are lowered with the same locale, so case does not affect the match. The
    // line break between parts keeps a phrase from matching across the end of one part and the
    // start of the next, unless it contains a line break itself.
    const QString searchText = locale.toLower(parts.join(u'\n'));

    struct Candidate {
        // Points into the request's dictionary, which must stay unchanged until the entries are
        // copied out below. Length and id text are worked out once here rather than at every
        // comparison.
        const DictionaryEntry* entry;
        qsizetype length;
        QString idText;
    };
    QList<Candidate> candidates;
    for (const DictionaryEntry& entry : request.dictionary) {
        if (entry.phrase.isEmpty() || !entryApplies(entry, request, sharing))
            continue;
        if (!searchText.contains(locale.toLower(entry.phrase)))
            continue;
        candidates.append({&entry, GraphemeClusters::count(entry.phrase), json::formatUuid(entry.id)});
    }
    // The application's own entries come first, then longer phrases, then higher use, then later
    // updates. Length outranks use: a 12-character phrase used once precedes a 5-character one
    // used 90 times. The id text settles what is left, so the order does not depend on the
    // dictionary's.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        const bool aScoped = a.entry->applicationBundleIdentifier.has_value();
        const bool bScoped = b.entry->applicationBundleIdentifier.has_value();
        if (aScoped != bScoped)
            return aScoped;
        if (a.length != b.length)
            return a.length > b.length;
        if (a.entry->useCount != b.entry->useCount)
            return a.entry->useCount > b.entry->useCount;
        if (a.entry->updatedAt != b.entry->updatedAt)
            return a.entry->updatedAt > b.entry->updatedAt;
        return a.idText < b.idText;
    });
    QList<DictionaryEntry> glossary;
    // The cut comes after the sort, so with 15 candidates the three lowest-ranked are dropped.
    for (qsizetype i = 0; i < std::min(candidates.size(), maximumGlossaryEntries); ++i)
        glossary.append(*candidates.at(i).entry);
    return glossary;
}

// Lists preferred spellings whether or not they occur in the transcript, unlike the glossary.
// Snippets are excluded, and phrase length plays no part in the ranking.
QStringList CloudPromptComposer::selectKnownTerms(const IntelligenceRequest& request)
{
    const RemoteContextSharing sharing = sharingOf(request);
    if (!sharing.dictionary)
        return {};
    QList<const DictionaryEntry*> candidates;
    for (const DictionaryEntry& entry : request.dictionary) {
        if (!entry.isSnippet() && entryApplies(entry, request, sharing))
            candidates.append(&entry);
    }
    std::sort(candidates.begin(), candidates.end(), [](const DictionaryEntry* a, const DictionaryEntry* b) {
        const bool aScoped = a->applicationBundleIdentifier.has_value();
        const bool bScoped = b->applicationBundleIdentifier.has_value();
        if (aScoped != bScoped)
            return aScoped;
        if (a->useCount != b->useCount)
            return a->useCount > b->useCount;
        if (a->updatedAt != b->updatedAt)
            return a->updatedAt > b->updatedAt;
        return UnicodeText::codePointCompare(a->phrase, b->phrase) < 0;
    });

    QStringList terms;
    QSet<QString> taken;
    for (const DictionaryEntry* entry : candidates) {
        // The replacement is the wanted spelling; the phrase stands in when the replacement is
        // blank.
        QString term = UnicodeText::trimmed(entry->replacement);
        if (term.isEmpty())
            term = UnicodeText::trimmed(entry->phrase);
        // A term that is too long is skipped rather than shortened, since a cut term would teach a
        // wrong spelling.
        if (term.isEmpty() || GraphemeClusters::count(term) > maximumKnownTermCharacters)
            continue;
        // Duplicates are found without regard to case. As the candidates are already sorted, the
        // higher-ranked spelling survives: if "GitHub" comes before "github", only "GitHub" is
        // sent.
        const QString folded = UnicodeText::lowercased(term);
        if (taken.contains(folded))
            continue;
        taken.insert(folded);
        terms.append(term);
        // Counts accepted terms only, so skipped and duplicate entries do not use up the limit.
        if (terms.size() == maximumKnownTerms)
            break;
    }
    return terms;
}

ComposedPrompts CloudPromptComposer::prompts(const IntelligenceRequest& request) const
{
    const RemoteContextSharing sharing = sharingOf(request);
    const ClippedContext clipped(request);
    const CapturedContext& context = request.context;
    const bool translate = request.task == IntelligenceTask::translate;

    // QJsonObject keeps its members sorted by key, so the order of the inserts in this function
    // has no effect on the result.
    QJsonObject rules;
    rules.insert(u"version"_qs, translate ? u"structured_task_v1"_qs : u"natural_dictation_v2"_qs);
    rules.insert(u"task"_qs, taskWord(request.task));
    if (request.targetLanguage)
        rules.insert(u"target_language"_qs, *request.targetLanguage);
    // Translation gets a shorter list: the rules on fillers, repetition, punctuation and spoken
    // layout apply to dictation alone.
    rules.insert(u"enabled"_qs,
                 translate ? toArray({u"resolve_explicit_self_corrections"_qs, u"preserve_protected_spans"_qs,
                                      u"preserve_formatting"_qs})
                           : toArray({u"resolve_explicit_self_corrections"_qs, u"remove_nonsemantic_fillers"_qs,
                                      u"collapse_accidental_repetition"_qs, u"preserve_meaningful_repetition"_qs,
                                      u"restore_punctuation"_qs, u"interpret_spoken_layout_controls"_qs,
                                      u"preserve_protected_spans"_qs}));

    QJsonObject workspace;
    if (sharing.application) {
        workspace.insert(u"application_type"_qs, classifyApplicationType(context));
        if (!context.applicationName.isEmpty())
            workspace.insert(u"application_name"_qs, context.applicationName);
    } else {
        // "unknown" means that the application is withheld, whereas "document" means that it is
        // shared but matched no keyword group.
        workspace.insert(u"application_type"_qs, u"unknown"_qs);
    }
    // From here on, a value that is withheld, absent or empty leaves its key out altogether.
    if (sharing.windowTitle && isNonEmpty(context.windowTitle))
        workspace.insert(u"window_title"_qs, *context.windowTitle);
    if (sharing.nearbyText && isNonEmpty(clipped.before))
        workspace.insert(u"cursor_before"_qs, *clipped.before);
    if (sharing.nearbyText && isNonEmpty(clipped.after))
        workspace.insert(u"cursor_after"_qs, *clipped.after);
    if (sharing.selectedText && isNonEmpty(clipped.selection))
        workspace.insert(u"selected_text"_qs, *clipped.selection);

    QJsonObject personalization;
    QJsonArray glossary;
    for (const DictionaryEntry& entry : selectGlossaryEntries(request))
        glossary.append(QJsonObject{{u"phrase"_qs, entry.phrase}, {u"replacement"_qs, entry.replacement}});
    // Written even when empty, unlike known_terms, which is left out when there are none.
    personalization.insert(u"glossary"_qs, glossary);
    if (const QStringList terms = selectKnownTerms(request); !terms.isEmpty())
        personalization.insert(u"known_terms"_qs, toArray(terms));
    personalization.insert(u"tone"_qs,
                           sharing.tone && isNonEmpty(request.toneInstruction) ? *request.toneInstruction : u"natural"_qs);

    QJsonObject payload;
    // Gives "sovri.dictate.v2" or "sovri.translate.v2".
    payload.insert(u"schema_version"_qs, u"sovri."_qs + taskWord(request.task) + u".v2"_qs);
    payload.insert(u"raw_data"_qs, QJsonObject{{u"transcript"_qs, request.transcript}});
    payload.insert(u"normalization_rules"_qs, rules);
    payload.insert(u"workspace"_qs, workspace);
    payload.insert(u"personalization"_qs, personalization);

    return {translate ? PromptLibrary::text(PromptLibrary::Prompt::remoteTranslateSystem) : dictateSystemPrompt(),
            QString::fromUtf8(json::toCompactBytes(payload))};
}

// Unwraps a code fence, then tries to read a JSON object with a string "text". A reply of a
// "```json" line, {"text":" Hi "} and a closing "```" line gives "Hi".
QString CloudPromptComposer::dictateText(const QString& reply)
{
    QString text = UnicodeText::trimmed(reply);
    if (text.startsWith(u"```"_qs)) {
        QStringList lines = text.split(u'\n');
        // The whole opening line goes, along with any language tag after the backticks.
        lines.removeFirst();
        // The closing fence is removed only when it stands alone on the last line; a reply cut off
        // before it still has its content tried.
        if (!lines.isEmpty() && trimmedOfBlanks(lines.last()) == u"```"_qs)
            lines.removeLast();
        text = UnicodeText::trimmed(lines.join(u'\n'));
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonValue value = document.object().value(u"text"_qs);
        if (value.isString())
            return UnicodeText::trimmed(value.toString());
    }
    // Broken JSON, or an object without a string "text", starts with a brace and yields nothing,
    // so raw JSON is not inserted into the user's document. Other text is returned as the original
    // reply, not the unwrapped copy, so plain text inside a fence keeps its fence.
    return text.startsWith(u'{') ? QString() : reply;
}

}  // namespace sovri
