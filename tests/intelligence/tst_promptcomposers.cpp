/*
 * Checks the text that two prompt composers build for a language model: the local polish and
 * translate prompts, and the JSON payload for dictionary learning. Helper functions build requests
 * with fixed texts, a test then changes the fields it is about, and the composed system and user
 * strings are compared with literals or with PromptLibrary texts. The tests share no state, so
 * they can run alone or in any order.
 */
#include "core/intelligence/DictionaryLearningPromptComposer.h"
#include "core/intelligence/PromptComposer.h"
#include "core/intelligence/PromptLibrary.h"

#include <QTest>
#include <QTimeZone>

using namespace sovri;

namespace {

// An entry without app applies in any application, while one with app needs a matching bundle
// identifier in the request context. The id is random, so no expectation may depend on it.
DictionaryEntry makeEntry(const QString& phrase, const QString& replacement, std::optional<QString> app = std::nullopt)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'780'000'000, QTimeZone::utc());
    return DictionaryEntry{.id = QUuid::createUuid(),
                           .phrase = phrase,
                           .replacement = replacement,
                           .source = DictionaryEntrySource::learned,
                           .applicationBundleIdentifier = std::move(app),
                           .createdAt = when,
                           .updatedAt = when,
                           .useCount = 0};
}

// The dictionary, tone, window title and nearby text stay unset, so a test that uses this request
// as it is expects no prompt lines for them.
IntelligenceRequest localRequest(IntelligenceTask task, const QString& applicationName)
{
    IntelligenceRequest request;
    request.task = task;
    request.mode = IntelligenceMode::local;
    request.transcript = u"raw words"_qs;
    request.context.applicationName = applicationName;
    return request;
}

// The optional arguments become context_before, context_after and bundle_identifier in the
// payload. A nullopt drops the key, whereas an empty string keeps it with an empty value.
DictionaryLearningRequest learningRequest(std::optional<QString> before = std::nullopt,
                                          std::optional<QString> after = std::nullopt,
                                          std::optional<QString> bundle = std::nullopt)
{
    return DictionaryLearningRequest(IntelligenceMode::remote, std::nullopt, u"沐禾"_qs, u"Sovri"_qs, before, after,
                                     u"Editor"_qs, bundle);
}

}  // namespace

class PromptComposersTest : public QObject {
    Q_OBJECT

private slots:
    void localPolishWithApplicationOnly()
    {
        const ComposedPrompts prompts =
            PromptComposer().prompts(localRequest(IntelligenceTask::polish, u"Editor"_qs), u"  cleaned text \n"_qs);
        QCOMPARE(prompts.system, PromptLibrary::text(PromptLibrary::Prompt::localPolishSystem));
        // The text under Dictation is the second argument, with its outer spaces and newline
        // untouched; the request's own transcript, "raw words", does not appear.
        QCOMPARE(prompts.user, u"Context:\nApplication: Editor\n\nDictation:\n  cleaned text \n"_qs);
    }

    void localTranslateWithFullContext()
    {
        IntelligenceRequest request = localRequest(IntelligenceTask::translate, u"Mail"_qs);
        request.context.bundleIdentifier = u"org.example.mail"_qs;
        request.context.windowTitle = u""_qs;  // present but empty: its line stays
        request.context.focusedText = u"Dear team,"_qs;
        request.toneInstruction = u"正式"_qs;
        // One unscoped entry, one scoped to this bundle and one scoped to another. The glossary
        // must hold the first two in list order and leave out x.
        request.dictionary = {makeEntry(u"sovri"_qs, u"Sovri"_qs),
                              makeEntry(u"ai"_qs, u"AI"_qs, u"org.example.mail"_qs),
                              makeEntry(u"x"_qs, u"y"_qs, u"org.other"_qs)};
        const ComposedPrompts prompts = PromptComposer().prompts(request, u"text"_qs);
        QCOMPARE(prompts.system, PromptLibrary::text(PromptLibrary::Prompt::localTranslateSystem));
        // No target language was set, so English is the default. The exact string also fixes the
        // order of the lines.
        QCOMPARE(prompts.user, u"Target language: English\nContext:\nApplication: Mail\nWindow: \nNearby text: Dear team,\n"
                               u"Application style: 正式\nGlossary:\nsovri \u2192 Sovri\nai \u2192 AI\n\nDictation:\ntext"_qs);

        // The language identifier goes into the prompt as given, not turned into a language name.
        request.targetLanguage = u"ja_JP"_qs;
        QVERIFY(PromptComposer().prompts(request, u"text"_qs).user.startsWith(u"Target language: ja_JP\nContext:\n"_qs));
        QCOMPARE(PromptComposer().prompts(request, u"text"_qs), PromptComposer().prompts(request, u"text"_qs));
    }

    void localGlossaryAndNearbyTextAreBounded()
    {
        IntelligenceRequest request = localRequest(IntelligenceTask::polish, u"Editor"_qs);
        for (int i = 0; i < 150; ++i)
            request.dictionary << makeEntry(u"p%1"_qs.arg(i), u"r%1"_qs.arg(i));
        // The scoped entry sits among the first 100, yet p99 must still be listed. The scope
        // filter therefore runs before the limit of 100; counting first would end the glossary at
        // p98.
        request.dictionary.insert(3, makeEntry(u"scoped"_qs, u"s"_qs, u"org.example.editor"_qs));
        const QString e = u"e\u0301"_qs;  // one cluster, two units
        // The limit is 2000 clusters, not UTF-16 units: 5000 copies are 10000 units, and 2000
        // copies, 4000 units, must remain. Cutting by units could also part a letter from its
        // accent.
        request.context.focusedText = e.repeated(5000);
        const QString user = PromptComposer().prompts(request, u"t"_qs).user;
        QVERIFY(user.contains(u"\nGlossary:\np0 \u2192 r0\n"_qs));
        QVERIFY(user.contains(u"\np99 \u2192 r99\n\nDictation:"_qs));
        QVERIFY(!user.contains(u"p100 "_qs));
        QVERIFY(!user.contains(u"scoped"_qs));  // the context has no bundle identifier
        QVERIFY(user.contains(u"Nearby text: "_qs + e.repeated(2000) + u'\n'));
        QVERIFY(!user.contains(e.repeated(2001)));

        // Text of exactly the limit must come through whole, which guards against an off-by-one
        // cut.
        request.context.focusedText = e.repeated(2000);
        QVERIFY(PromptComposer().prompts(request, u"t"_qs).user.contains(u"Nearby text: "_qs + e.repeated(2000) + u'\n'));
    }

    void learningPayloadKeysAndEscapes()
    {
        DictionaryLearningRequest request = learningRequest();
        const DictionaryLearningPromptComposer composer;
        ComposedPrompts prompts = composer.prompts(request);
        QCOMPARE(prompts.system, PromptLibrary::text(PromptLibrary::Prompt::dictionaryLearningSystem));
        QCOMPARE(DictionaryLearningPromptComposer::systemPrompt().toUtf8().size(), 1108);
        QCOMPARE(prompts.user, uR"({"application_name":"Editor","corrected_span":"Sovri","original_span":"沐禾"})"_qs);

        // Covers the empty context_before, which keeps its key, and the escapes: newline and quote
        // are escaped, the slashes are not.
        request = learningRequest(u""_qs, u"see https://example.com/a/b\n\"next\""_qs, u"org.example.editor"_qs);
        prompts = composer.prompts(request);
        QCOMPARE(prompts.user,
                 u"{\"application_name\":\"Editor\",\"bundle_identifier\":\"org.example.editor\","
                 u"\"context_after\":\"see https://example.com/a/b\\n\\\"next\\\"\",\"context_before\":\"\","
                 u"\"corrected_span\":\"Sovri\",\"original_span\":\"沐禾\"}"_qs);
        QCOMPARE(composer.prompts(request), prompts);
        QCOMPARE(DictionaryLearningPromptComposer::maximumOutputTokens, 384);
    }
};

// Runs on a core application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(PromptComposersTest)
#include "tst_promptcomposers.moc"
