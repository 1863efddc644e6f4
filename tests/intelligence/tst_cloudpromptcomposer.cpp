/*
 * Drives the prompt composer with hand-built requests and compares what it returns with exact text
 * or with parsed fields. The small builders at the top make dictionary entries, contexts and one
 * full request; the table-driven slots vary a single input per row. The payload and translation
 * tests pin the user prompt as a whole string, so key order, commas and escaping count there,
 * while the other slots parse the prompt or call the static selection functions directly. No test
 * keeps state for the next, because each builds its own request.
 */
#include "core/intelligence/CloudPromptComposer.h"
#include "core/intelligence/PromptLibrary.h"
#include "core/text/GraphemeClusters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace sovri;

namespace {

// Used both as the application in front and as the scope of dictionary entries, so an entry tagged
// with it belongs to the captured application.
const QString kSlack = u"com.slack.Slack"_qs;
// A fixed instant keeps the update dates, and the ordering that rests on them, the same on each
// run.
const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1'780'000'000, QTimeZone::utc());

// A larger ageSeconds makes an entry older: 60 puts updatedAt one minute before kBase while
// createdAt stays put. The default id is random, so entries that tie on everything else need
// explicit ids before a test can rely on their order.
DictionaryEntry makeEntry(const QString& phrase, const QString& replacement,
                          DictionaryEntrySource source = DictionaryEntrySource::manual,
                          std::optional<QString> app = std::nullopt, qint64 useCount = 0, int ageSeconds = 0,
                          QUuid id = QUuid::createUuid())
{
    return DictionaryEntry{.id = id,
                           .phrase = phrase,
                           .replacement = replacement,
                           .source = source,
                           .applicationBundleIdentifier = std::move(app),
                           .createdAt = kBase,
                           .updatedAt = kBase.addSecs(-ageSeconds),
                           .useCount = useCount};
}

// Leaving out the bundle keeps the identifier absent, which is not the same as an empty one: the
// type must then come from the name.
CapturedContext makeContext(const QString& name, std::optional<QString> bundle = std::nullopt)
{
    CapturedContext context;
    context.applicationName = name;
    context.bundleIdentifier = std::move(bundle);
    return context;
}

// The texts are chosen so that each dictionary entry can be found in one place or none. "sovri"
// stands in the transcript, the Slack entry's phrase only in the selection, and the third phrase
// nowhere. Switching off one kind of sharing therefore removes a predictable piece of the payload.
IntelligenceRequest fixtureRequest(std::optional<RemoteContextSharing> sharing)
{
    IntelligenceRequest request;
    request.task = IntelligenceTask::polish;
    request.mode = IntelligenceMode::remote;
    // With no sharing value the request stays in remote mode but carries no provider, and the
    // composer has to apply its own defaults.
    if (sharing)
        request.remoteProvider = RemoteProviderConfiguration::preset(RemoteProviderKind::deepSeek, u"sk-test"_qs, *sharing);
    request.transcript = u"明天和sovri团队过一下"_qs;
    request.selectedText = u"预算表"_qs;
    request.context = makeContext(u"Slack"_qs, kSlack);
    request.context.windowTitle = u"general"_qs;
    // This is the text before and after the cursor joined together. Since cursorBefore is present
    // as well, the longer text must not appear as cursor_before.
    request.context.focusedText = u"会议改到谢谢"_qs;
    request.context.cursorBefore = u"会议改到"_qs;
    request.context.cursorAfter = u"谢谢"_qs;
    request.dictionary = {
        makeEntry(u"sovri"_qs, u"Sovri"_qs, DictionaryEntrySource::learned),
        // Occurs only in the selection, and belongs to the application.
        makeEntry(u"预算表"_qs, u"预算表"_qs, DictionaryEntrySource::manual, kSlack),
        makeEntry(u"不在这里"_qs, u"别处"_qs),
    };
    request.toneInstruction = u"简洁"_qs;
    return request;
}

// Takes a pointer to the switch to turn off, so a row can name the field itself. A null pointer
// gives full sharing.
RemoteContextSharing sharingWithout(bool RemoteContextSharing::*field)
{
    RemoteContextSharing sharing = RemoteContextSharing::full();
    if (field)
        sharing.*field = false;
    return sharing;
}

// Wraps the two varying sections in the fixed rest of the dictation payload. Both arguments are
// the inside of an object, without braces and without a leading or trailing comma. Keys are in
// alphabetical order at each level, and the comparison is on the text, so a rule added or moved in
// the composer must be changed here too. The polish task appears as "dictate".
QString payload(const QString& personalization, const QString& workspace)
{
    return uR"({"normalization_rules":{"enabled":["resolve_explicit_self_corrections","remove_nonsemantic_fillers",)"
           uR"("collapse_accidental_repetition","preserve_meaningful_repetition","restore_punctuation",)"
           uR"("interpret_spoken_layout_controls","preserve_protected_spans"],"task":"dictate",)"
           uR"("version":"natural_dictation_v2"},"personalization":{)"_qs
           + personalization + uR"(},"raw_data":{"transcript":"明天和sovri团队过一下"},)"
                               uR"("schema_version":"sovri.dictate.v2","workspace":{)"_qs
           + workspace + u"}}"_qs;
}

// Used where a test cares about single fields and not about the exact text. A prompt that is not
// valid JSON gives an empty object here, so lookups return undefined values instead of raising an
// error.
QJsonObject userObject(const IntelligenceRequest& request)
{
    return QJsonDocument::fromJson(CloudPromptComposer().prompts(request).user.toUtf8()).object();
}

QJsonObject workspaceOf(const IntelligenceRequest& request)
{
    return userObject(request).value(u"workspace"_qs).toObject();
}

}  // namespace

// Lets the optional travel through addColumn and QFETCH. The macro specialises a Qt template, so
// it stands in the global namespace with the type fully qualified.
Q_DECLARE_METATYPE(std::optional<sovri::RemoteContextSharing>)

class CloudPromptComposerTest : public QObject {
    Q_OBJECT

private slots:
    void payloadFollowsTheSharingSwitches_data()
    {
        QTest::addColumn<std::optional<RemoteContextSharing>>("sharing");
        QTest::addColumn<QString>("expected");
        // The entry scoped to Slack comes before the global one, although the fixture lists it
        // second.
        const QString bothGlossary =
            uR"("glossary":[{"phrase":"预算表","replacement":"预算表"},{"phrase":"sovri","replacement":"Sovri"}],)"_qs;
        const QString globalGlossary = uR"("glossary":[{"phrase":"sovri","replacement":"Sovri"}],)"_qs;
        const QString bothTerms = uR"("known_terms":["预算表","Sovri"],)"_qs;
        const QString tone = uR"("tone":"简洁")"_qs;
        const QString app = uR"("application_name":"Slack","application_type":"chat",)"_qs;
        // The pieces carry their own commas: app and nearby end with one, selection has none, and
        // window starts with one. A row that leaves out a piece must still join into valid JSON.
        const QString nearby = uR"("cursor_after":"谢谢","cursor_before":"会议改到",)"_qs;
        const QString selection = uR"("selected_text":"预算表")"_qs;
        const QString window = uR"(,"window_title":"general")"_qs;
        using S = RemoteContextSharing;

        QTest::newRow("all shared") << std::optional(S::full())
                                    << payload(bothGlossary + bothTerms + tone, app + nearby + selection + window);
        // Hiding the application does more than drop its name. The type becomes "unknown", and the
        // entry scoped to Slack leaves both the glossary and the known terms, since its presence
        // would give the application away.
        QTest::newRow("application off")
            << std::optional(sharingWithout(&S::application))
            << payload(globalGlossary + uR"("known_terms":["Sovri"],)"_qs + tone,
                       uR"("application_type":"unknown",)"_qs + nearby + selection + window);
        QTest::newRow("window title off") << std::optional(sharingWithout(&S::windowTitle))
                                          << payload(bothGlossary + bothTerms + tone, app + nearby + selection);
        // The glossary is unchanged because neither phrase depends on the text around the cursor:
        // one is in the transcript, the other in the selection.
        QTest::newRow("nearby text off") << std::optional(sharingWithout(&S::nearbyText))
                                         << payload(bothGlossary + bothTerms + tone, app + selection + window);
        // The scoped phrase occurs in the selection alone, so it drops out of the glossary. It
        // stays a known term, because known terms need no occurrence in the text. chopped(1)
        // removes the comma after nearby, as window brings its own.
        QTest::newRow("selected text off")
            << std::optional(sharingWithout(&S::selectedText))
            << payload(globalGlossary + bothTerms + tone, app + nearby.chopped(1) + window);
        // The two lists differ when empty: "glossary" is still written as an empty array, while
        // "known_terms" disappears altogether.
        QTest::newRow("dictionary off") << std::optional(sharingWithout(&S::dictionary))
                                        << payload(uR"("glossary":[],)"_qs + tone, app + nearby + selection + window);
        QTest::newRow("tone off") << std::optional(sharingWithout(&S::tone))
                                  << payload(bothGlossary + bothTerms + uR"("tone":"natural")"_qs,
                                             app + nearby + selection + window);
        QTest::newRow("nothing shared") << std::optional(S::minimal())
                                        << payload(uR"("glossary":[],"tone":"natural")"_qs,
                                                   uR"("application_type":"unknown")"_qs);
        // Without a provider everything but the window title is shared.
        QTest::newRow("no provider") << std::optional<S>()
                                     << payload(bothGlossary + bothTerms + tone, app + nearby + selection);
    }
    void payloadFollowsTheSharingSwitches()
    {
        QFETCH(std::optional<RemoteContextSharing>, sharing);
        QFETCH(QString, expected);
        const IntelligenceRequest request = fixtureRequest(sharing);
        const ComposedPrompts prompts = CloudPromptComposer().prompts(request);
        QCOMPARE(prompts.user, expected);
        // The system prompt is the same for each row, so the sharing switches act on the user
        // prompt alone.
        QCOMPARE(prompts.system, CloudPromptComposer::dictateSystemPrompt());
        // Identical requests, byte-identical prompts.
        QCOMPARE(CloudPromptComposer().prompts(request), prompts);
    }

    // Covers the translation form of the payload, which has its own rule list, version and schema.
    // The transcript holds a slash, quotation marks and a line break to fix the escaping.
    void translationGolden()
    {
        IntelligenceRequest request;
        request.task = IntelligenceTask::translate;
        request.transcript = u"路径是 a/b \"引号\"\n第二行"_qs;
        request.targetLanguage = u"en_US"_qs;
        request.context = makeContext(u"Notes"_qs);
        const ComposedPrompts prompts = CloudPromptComposer().prompts(request);
        QCOMPARE(prompts.system, PromptLibrary::text(PromptLibrary::Prompt::remoteTranslateSystem));
        // The slash in "a/b" stays bare, while the quotation marks and the line break are escaped.
        // With no dictionary and no tone set, the glossary is empty and the tone is "natural";
        // "notes" is derived from the name "Notes", as there is no identifier.
        QCOMPARE(prompts.user,
                 uR"({"normalization_rules":{"enabled":["resolve_explicit_self_corrections","preserve_protected_spans",)"
                 uR"("preserve_formatting"],"target_language":"en_US","task":"translate","version":"structured_task_v1"},)"
                 u"\"personalization\":{\"glossary\":[],\"tone\":\"natural\"},"
                 u"\"raw_data\":{\"transcript\":\"路径是 a/b \\\"引号\\\"\\n第二行\"},"
                 uR"("schema_version":"sovri.translate.v2","workspace":{"application_name":"Notes","application_type":"notes"}})"_qs);

        // A target language is written whatever the task.
        request.task = IntelligenceTask::polish;
        QCOMPARE(userObject(request).value(u"normalization_rules"_qs).toObject().value(u"target_language"_qs).toString(),
                 u"en_US"_qs);
    }

    void contextIsClippedInClusters()
    {
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;  // one cluster, eight units
        IntelligenceRequest request;
        request.transcript = u"x"_qs;
        // One hundred clusters, of which those at 0, 10, 20 up to 90 are families: 90 letters and
        // 10 times 8 units, 170 units in all. The last 80 clusters take 136 units, so counting
        // units would cut elsewhere, perhaps inside a family.
        QString focused;
        for (int i = 0; i < 100; ++i)
            focused += i % 10 == 0 ? family : QString(QChar(u'a' + i % 26));
        // Fifty clusters of eight units. The composer keeps the first forty, that is 320 units.
        QString after;
        for (int i = 0; i < 50; ++i)
            after += family;
        // The family is cluster number 4096, the last one that fits. The kept text ends with it
        // whole and is 4095 + 8 = 4103 units long.
        QString selection;
        for (int i = 0; i < 5000; ++i)
            selection += i == 4095 ? family : u"字"_qs;
        request.selectedText = selection;
        request.context = makeContext(u"Editor"_qs);
        // A decoy: the request's own selection wins, which the check on the final family confirms.
        request.context.selectedText = u"the context's own selection"_qs;
        // cursorBefore is left absent, so the end of the focused text stands in for it.
        request.context.focusedText = focused;
        request.context.cursorAfter = after;
        QJsonObject workspace = workspaceOf(request);
        QCOMPARE(workspace.value(u"cursor_before"_qs).toString(), GraphemeClusters::last(focused, 80));
        QCOMPARE(GraphemeClusters::count(workspace.value(u"cursor_before"_qs).toString()), 80);
        QCOMPARE(workspace.value(u"cursor_after"_qs).toString().size(), 40 * family.size());
        const QString sent = workspace.value(u"selected_text"_qs).toString();
        QCOMPARE(GraphemeClusters::count(sent), 4096);
        QVERIFY(sent.endsWith(family));

        // A present but empty text before the cursor sends nothing and does not fall back.
        request.context.cursorBefore = QString(u""_qs);
        request.context.cursorAfter = QString(u""_qs);
        // The context still holds its own selection at this point, so the missing key below shows
        // that this text is not used as a substitute.
        request.selectedText.reset();
        workspace = workspaceOf(request);
        QVERIFY(!workspace.contains(u"cursor_before"_qs));
        QVERIFY(!workspace.contains(u"cursor_after"_qs));
        QVERIFY(!workspace.contains(u"selected_text"_qs));
    }

    void applicationTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("type");
        QTest::newRow("mail") << u"Mail"_qs << u"com.apple.mail"_qs << u"email"_qs;
        // The word that marks a mail program is in the identifier and not in the displayed name.
        QTest::newRow("identifier decides") << u"Postbox"_qs << u"org.example.mailer"_qs << u"email"_qs;
        QTest::newRow("chat") << u"Microsoft Teams"_qs << QString() << u"chat"_qs;
        // The name fits two types at once, so this row fixes which one is tried first.
        QTest::newRow("email before chat") << u"Chat Mail"_qs << QString() << u"email"_qs;
        QTest::newRow("code") << u"Visual Studio Code"_qs << u"com.visualstudio.code.oss"_qs << u"code"_qs;
        // Terminals share the type of code editors and have none of their own.
        QTest::newRow("terminal") << u"GNOME Terminal"_qs << u"org.gnome.Terminal"_qs << u"code"_qs;
        QTest::newRow("notes") << u"Obsidian"_qs << QString() << u"notes"_qs;
        QTest::newRow("document") << u"LibreOffice Writer"_qs << QString() << u"document"_qs;
    }
    void applicationTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, bundle);
        QFETCH(QString, type);
        // A null string in the table means no identifier at all; an empty one would be passed on
        // as present.
        const CapturedContext context =
            makeContext(name, bundle.isNull() ? std::nullopt : std::optional(bundle));
        QCOMPARE(CloudPromptComposer::classifyApplicationType(context), type);
    }

    // Twenty entries qualify and twelve are kept. The order is: entries of the current
    // application, longer phrases, higher use count, later update, lower id. The scoped "delta"
    // leads despite its short phrase, and "longphrase2" with no uses beats "gamma" with 200,
    // because its phrase has 11 characters against 5.
    void glossaryOrderAndLimit()
    {
        IntelligenceRequest request;
        request.context = makeContext(u"Slack"_qs, kSlack);
        request.transcript = u"alpha bravo gamma delta longphrase LongPhrase2"_qs;
        // The mixed case matters: as hexadecimal digits a is below B, but as plain characters "B"
        // sorts before "a". The expected order, tie-low first, is the numeric one.
        const QUuid low(u"00000000-0000-0000-0000-00000000000a"_qs);
        const QUuid high(u"00000000-0000-0000-0000-00000000000B"_qs);
        QList<DictionaryEntry> dictionary;
        // Fourteen equal phrases with use counts 0 to 13 fill the places left over. Six places
        // remain after the first six entries, so A13 to A8 get in and A7 to A0 are cut off.
        for (int i = 0; i < 14; ++i)
            dictionary << makeEntry(u"alpha"_qs, u"A%1"_qs.arg(i), DictionaryEntrySource::manual, std::nullopt, i);
        // The higher id is added before the lower one, so keeping the order of insertion would not
        // give the expected result. The same holds for "older" and "newer" below, whose phrases
        // also differ in case to show that matching ignores it.
        dictionary << makeEntry(u"bravo"_qs, u"tie-high"_qs, DictionaryEntrySource::manual, std::nullopt, 100, 0, high)
                   << makeEntry(u"bravo"_qs, u"tie-low"_qs, DictionaryEntrySource::manual, std::nullopt, 100, 0, low)
                   << makeEntry(u"gamma"_qs, u"older"_qs, DictionaryEntrySource::learned, std::nullopt, 200, 60)
                   << makeEntry(u"GAMMA"_qs, u"newer"_qs, DictionaryEntrySource::learned, std::nullopt, 200, 0)
                   << makeEntry(u"longphrase2"_qs, u"long"_qs)
                   << makeEntry(u"delta"_qs, u"scoped"_qs, DictionaryEntrySource::manual, kSlack)
                   << makeEntry(u"delta"_qs, u"elsewhere"_qs, DictionaryEntrySource::manual, u"org.other"_qs)
                   << makeEntry(u"absent"_qs, u"no"_qs);
        request.dictionary = dictionary;

        QStringList order;
        for (const DictionaryEntry& entry : CloudPromptComposer::selectGlossaryEntries(request))
            order << entry.replacement;
        QCOMPARE(order, (QStringList{u"scoped"_qs, u"long"_qs, u"newer"_qs, u"older"_qs, u"tie-low"_qs, u"tie-high"_qs,
                                     u"A13"_qs, u"A12"_qs, u"A11"_qs, u"A10"_qs, u"A9"_qs, u"A8"_qs}));

        // Without application sharing the scoped entry is left out.
        request.remoteProvider = RemoteProviderConfiguration::preset(
            RemoteProviderKind::deepSeek, {}, RemoteContextSharing{false, true, true, true, true, true});
        QCOMPARE(CloudPromptComposer::selectGlossaryEntries(request).first().replacement, u"long"_qs);
    }

    void glossaryReachesIntoSharedContextOnly()
    {
        IntelligenceRequest request = fixtureRequest(RemoteContextSharing::full());
        request.dictionary = {makeEntry(u"谢谢"_qs, u"感谢"_qs), makeEntry(u"GENERAL"_qs, u"综合"_qs)};
        // Matched in the text after the cursor; the window title is never searched.
        QCOMPARE(CloudPromptComposer::selectGlossaryEntries(request).size(), 1);
        // Dereferencing the provider is valid here because the fixture was given a sharing value
        // and so created one. Without nearby text the remaining match is lost, as that phrase is
        // not in the transcript or the selection.
        request.remoteProvider->contextSharing.nearbyText = false;
        QCOMPARE(CloudPromptComposer::selectGlossaryEntries(request).size(), 0);
    }

    void knownTerms()
    {
        IntelligenceRequest request;
        request.context = makeContext(u"Slack"_qs, kSlack);
        // A learned entry gives its trimmed replacement, or its trimmed phrase if the replacement
        // is blank, as with Zorp. A manual entry counts when both sides are equal, so "snippet" is
        // skipped and Laura taken. "SOVRI" is dropped as a repeat of "Sovri", which has more uses.
        // The phrase of 41 letters is too long, and the last entry belongs to another application.
        QList<DictionaryEntry> dictionary{
            makeEntry(u"x"_qs, u"  Sovri  "_qs, DictionaryEntrySource::learned, std::nullopt, 5),
            makeEntry(u"y"_qs, u"SOVRI"_qs, DictionaryEntrySource::learned, std::nullopt, 1),
            makeEntry(u"snippet"_qs, u"expanded text"_qs),
            makeEntry(u"Laura"_qs, u"Laura"_qs, DictionaryEntrySource::manual, kSlack),
            makeEntry(u" Zorp "_qs, u"  "_qs, DictionaryEntrySource::learned),
            makeEntry(QString(41, u'a'), QString(41, u'a')),
            makeEntry(u"elsewhere"_qs, u"elsewhere"_qs, DictionaryEntrySource::manual, u"org.other"_qs),
        };
        request.dictionary = dictionary;
        QCOMPARE(CloudPromptComposer::selectKnownTerms(request), (QStringList{u"Laura"_qs, u"Sovri"_qs, u"Zorp"_qs}));

        // At most forty, in the order of taking; ties on use and date go by code point.
        dictionary.clear();
        // Zero padding to two digits makes the order by code point equal to the numeric one.
        // Without it "t10" would come before "t2".
        for (int i = 0; i < 45; ++i)
            dictionary << makeEntry(u"t%1"_qs.arg(i, 2, 10, QLatin1Char('0')), u""_qs, DictionaryEntrySource::learned);
        dictionary << makeEntry(u"\U0001F600"_qs, u"\U0001F600"_qs) << makeEntry(u"\uFF21"_qs, u"\uFF21"_qs);
        request.dictionary = dictionary;
        const QStringList terms = CloudPromptComposer::selectKnownTerms(request);
        QCOMPARE(terms.size(), 40);
        QCOMPARE(terms.first(), u"t00"_qs);
        QCOMPARE(terms.last(), u"t39"_qs);
        // Skips the 45 numbered entries and leaves the two symbols. In UTF-16 the emoji begins
        // with a surrogate, D83D, which is below FF21, so comparing units would put it first. By
        // code point 1F600 is the greater, and it comes second.
        request.dictionary = dictionary.mid(45);
        QCOMPARE(CloudPromptComposer::selectKnownTerms(request), (QStringList{u"\uFF21"_qs, u"\U0001F600"_qs}));

        // No term at all: no "known_terms" key, an empty glossary.
        request.dictionary = {makeEntry(u"snippet"_qs, u"expanded"_qs)};
        // The transcript must not contain "snippet", otherwise the entry would be matched and the
        // glossary would not be empty.
        request.transcript = u"nothing here"_qs;
        const QJsonObject personalization = userObject(request).value(u"personalization"_qs).toObject();
        QCOMPARE(personalization.value(u"glossary"_qs).toArray().size(), 0);
        QVERIFY(!personalization.contains(u"known_terms"_qs));
    }

    void toneIsSentUntrimmed_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("sent");
        // Blank is not the same as empty: three spaces are sent as they are, and the fallback
        // applies to an empty or absent instruction.
        QTest::newRow("spaces") << u"   "_qs << true << u"   "_qs;
        QTest::newRow("empty") << u""_qs << true << u"natural"_qs;
        QTest::newRow("absent") << QString() << true << u"natural"_qs;
        QTest::newRow("not shared") << u"正式"_qs << false << u"natural"_qs;
    }
    void toneIsSentUntrimmed()
    {
        QFETCH(QString, instruction);
        QFETCH(bool, shared);
        QFETCH(QString, sent);
        RemoteContextSharing sharing;
        sharing.tone = shared;
        IntelligenceRequest request = fixtureRequest(sharing);
        // Keeps the "empty" and "absent" rows apart: a null string becomes a missing instruction,
        // while u""_qs is empty but not null and stays present.
        request.toneInstruction = instruction.isNull() ? std::nullopt : std::optional(instruction);
        QCOMPARE(userObject(request).value(u"personalization"_qs).toObject().value(u"tone"_qs).toString(), sent);
    }

    // A reply that is an object, fenced or not, yields its trimmed "text". If the object is broken
    // or has no usable text, the result is empty, so raw JSON does not end up in the user's
    // document. Anything else counts as plain text and is returned untouched.
    void readsDictationReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("object") << uR"({"fixes":[],"text":"  你好。 "})"_qs << u"你好。"_qs;
        QTest::newRow("fenced") << u"\n```json\n{\"fixes\":[[\"a\",\"b\"]],\"text\":\"\\n好的\\n\"}\n```  \n"_qs << u"好的"_qs;
        // A closing fence is not required, as a model may stop before writing it.
        QTest::newRow("fence without close") << u"```\n{\"text\":\"ok\"}"_qs << u"ok"_qs;
        QTest::newRow("empty text") << uR"({"text":""})"_qs << u""_qs;
        QTest::newRow("broken JSON") << u"{\"text\": \"unterminated"_qs << u""_qs;
        QTest::newRow("no text key") << uR"({"fixes":[]})"_qs << u""_qs;
        QTest::newRow("text not a string") << uR"({"text":3})"_qs << u""_qs;
        // Spaces and the line break at the ends survive here, unlike in the text taken from an
        // object.
        QTest::newRow("plain text kept as received") << u"  就这样吧\n"_qs << u"  就这样吧\n"_qs;
        // Valid JSON, but not an object, so it passes as plain text, brackets included.
        QTest::newRow("array reply") << u"[\"text\"]"_qs << u"[\"text\"]"_qs;
    }
    void readsDictationReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, text);
        QCOMPARE(CloudPromptComposer::dictateText(reply), text);
    }
};

// Runs the slots under a core application without a GUI. The include after it is needed because
// the class with Q_OBJECT is defined in a source file, so its generated code must be compiled in
// here.
QTEST_GUILESS_MAIN(CloudPromptComposerTest)
#include "tst_cloudpromptcomposer.moc"
