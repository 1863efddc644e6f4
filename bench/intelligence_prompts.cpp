// Time to compose a remote dictation prompt and to run the deterministic text pipeline.
#include "core/intelligence/Intelligence.h"

#include <QElapsedTimer>
#include <QTimeZone>

#include <cstdio>
#include <functional>

using namespace sovri;

namespace {

// Prints the mean of `runs` timed calls, so one slow call is spread over the whole figure; `runs`
// must be above zero because the total is divided by it.
void measure(const char* label, int runs, const std::function<void()>& work)
{
    // A tenth of the runs plus one, so even a small count warms up at least once: 2000 runs get
    // 201 untimed calls, 200 get 21.
    for (int i = 0; i < runs / 10 + 1; ++i)
        work();  // warm-up: resources, compiled patterns
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        work();
    std::printf("%-58s %9.1f µs per call\n", label, double(timer.nsecsElapsed()) / runs / 1000.0);
}

// Appends whole copies, then cuts the surplus, so the last copy may end in mid-sentence. `piece`
// must not be empty, or the loop would not end. Lengths are in UTF-16 units, as QString counts
// them.
QString repeatTo(const QString& piece, qsizetype characters)
{
    QString text;
    while (text.size() < characters)
        text += piece;
    return text.left(characters);
}

QList<DictionaryEntry> dictionary(int count)
{
    // A fixed date keeps the entries' times the same from run to run; only the ids are random.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'780'000'000, QTimeZone::utc());
    QList<DictionaryEntry> entries;
    for (int i = 0; i < count; ++i) {
        // Every third entry replaces a phrase with itself. Entry 12 maps "term12" to "term12",
        // while entry 13 maps "术语13" to "Replacement 13"; the transcripts below mention both.
        const bool term = i % 3 == 0;
        entries << DictionaryEntry{.id = QUuid::createUuid(),
                                   .phrase = i % 2 ? u"术语%1"_qs.arg(i) : u"term%1"_qs.arg(i),
                                   .replacement = term ? (i % 2 ? u"术语%1"_qs.arg(i) : u"term%1"_qs.arg(i))
                                                       : u"Replacement %1"_qs.arg(i),
                                   .source = i % 4 == 0 ? DictionaryEntrySource::learned : DictionaryEntrySource::manual,
                                   .applicationBundleIdentifier = i % 10 == 0 ? std::optional(u"org.example.chat"_qs)
                                                                              : std::nullopt,
                                   .createdAt = when,
                                   .updatedAt = when.addSecs(i),
                                   .useCount = i % 7};
    }
    return entries;
}

}  // namespace

int main()
{
    IntelligenceRequest request;
    request.task = IntelligenceTask::polish;
    request.mode = IntelligenceMode::remote;
    request.remoteProvider = RemoteProviderConfiguration::preset(RemoteProviderKind::deepSeek);
    request.transcript = repeatTo(u"嗯我们明天和 term12 团队讨论一下术语13的上线计划，然后呢 um 确认时间。"_qs, 300);
    request.selectedText = u"上线计划"_qs;
    request.context.applicationName = u"Chat"_qs;
    request.context.bundleIdentifier = u"org.example.chat"_qs;
    request.context.windowTitle = u"项目群"_qs;
    request.context.focusedText = repeatTo(u"上周的会议纪要已经发给大家，term40 的进度请更新。"_qs, 2000);
    request.dictionary = dictionary(100);
    request.toneInstruction = u"简洁"_qs;

    const CloudPromptComposer cloud;
    measure("remote dictation prompt (2,000-char nearby, 100 entries)", 2000, [&] {
        const ComposedPrompts prompts = cloud.prompts(request);
        Q_UNUSED(prompts);
    });

    const PromptComposer local;
    measure("local polish prompt (2,000-char nearby, 100 entries)", 2000, [&] {
        const ComposedPrompts prompts = local.prompts(request, request.transcript);
        Q_UNUSED(prompts);
    });

    const QString transcript = repeatTo(u"嗯 那个 我们 我们明天 use ai daily, um, the the plan 好的，嗯，明白 term12 术语13 。 "_qs, 1500);
    const TextPipeline pipeline;
    measure("text pipeline, 1,500-char transcript, no dictionary", 500,
            [&] { Q_UNUSED(pipeline.clean(transcript, {}, std::nullopt)); });
    // The same transcript as in the measurement above, so the difference between the two figures
    // is the cost of the dictionary. The bundle identifier matches the one that every tenth entry
    // is bound to.
    measure("text pipeline, 1,500-char transcript, 100 entries", 200,
            [&] { Q_UNUSED(pipeline.clean(transcript, request.dictionary, u"org.example.chat"_qs)); });
    return 0;
}
