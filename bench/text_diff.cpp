// Prints how long the character diff and the hunk extraction take on dictation-sized texts, so
// that later changes can be compared run against run.
#include "core/text/CorrectionHunkExtractor.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/TextDiff.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

using namespace sovri;

namespace {

// Mixed Chinese and English text of exactly `clusters` characters, from a fixed seed.
QString mixedText(qsizetype clusters, quint32 seed)
{
    // The emoji and the "e" with a combining accent are one character each but two UTF-16 units,
    // so character counts and string sizes differ.
    static const QStringList words{QStringLiteral("模型"), QStringLiteral("识别"), QStringLiteral("语音"),
                                   QStringLiteral("，"), QStringLiteral("。"), QStringLiteral(" "),
                                   QStringLiteral("GitHub"), QStringLiteral("iPhone"), QStringLiteral("的"),
                                   QStringLiteral("我们"), QStringLiteral("\U0001F600"), QStringLiteral("API"),
                                   QStringLiteral("今天"), QStringLiteral("会议"), QStringLiteral("e\u0301")};
    QRandomGenerator random(seed);
    QString text;
    // Progress is counted in characters, not in words or UTF-16 units, as one word can add several
    // characters.
    while (GraphemeClusters::count(text) < clusters)
        text += words[random.bounded(int(words.size()))];
    // The last word can overshoot: "GitHub" added at 1998 characters makes 2004, which is cut back
    // to 2000.
    return GraphemeClusters::first(text, clusters);
}

// Replaces every `stride`-th character, like a rewrite that touches a few terms.
QString edited(const QString &text, qsizetype stride)
{
    // Splitting into characters keeps a replacement from tearing a surrogate pair or an accent
    // apart.
    QStringList characters = GraphemeClusters::split(text);
    // Starts half a stride in: 2000 characters with stride 40 change at 20, 60, up to 1980, which
    // is 50 edits. A character that already is the replacement gets the other one, so each edit is
    // a real change.
    for (qsizetype i = stride / 2; i < characters.size(); i += stride)
        characters[i] = characters[i] == QStringLiteral("形") ? QStringLiteral("型") : QStringLiteral("形");
    return characters.join(QString());
}

// Prints the mean over `runs` timed calls, not a median, with the item count of the last call:
// 50,000,000 ns over 10 runs shows as 5 ms.
void measure(const char *label, int runs, const std::function<qsizetype()> &work)
{
    // Warm-up: the first large table allocations fault their pages in.
    qsizetype result = 0;
    for (int i = 0; i < 3; ++i)
        result = work();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        result = work();
    const double ms = double(timer.nsecsElapsed()) / 1e6 / runs;
    std::printf("%-52s %10.3f ms/run  (%lld items)\n", label, ms, static_cast<long long>(result));
}

} // namespace

int main()
{
    const QString from = mixedText(2000, 7);
    const QString scattered = edited(from, 40);
    // A different seed gives a text drawn independently of `from`.
    const QString other = mixedText(2000, 11);
    // The same seed repeats the same words, so this is `from` plus one more character.
    const QString longFrom = mixedText(2001, 7);
    const QString longTo = edited(longFrom, 40);

    std::printf("texts: %lld and %lld characters (%lld and %lld UTF-16 units)\n",
                static_cast<long long>(GraphemeClusters::count(from)),
                static_cast<long long>(GraphemeClusters::count(scattered)), static_cast<long long>(from.size()),
                static_cast<long long>(scattered.size()));

    measure("diff 2000 vs 2000, scattered edits (table)", 10,
            [&] { return TextDiff::segments(from, scattered).size(); });
    measure("hunks 2000 vs 2000, scattered edits", 10,
            [&] { return CorrectionHunkExtractor::hunks(from, scattered).size(); });
    measure("diff 2000 vs 2000, unrelated texts (table)", 10,
            [&] { return TextDiff::segments(from, other).size(); });
    measure("hunks 2000 vs 2000, unrelated texts", 10,
            [&] { return CorrectionHunkExtractor::hunks(from, other).size(); });
    // Stride 2000 changes only character 1000, leaving 1000 equal characters before it and 999
    // after. The edit is made inside the lambda, so its splitting and joining count in the time.
    measure("diff 2000 vs 2000, one edit (prefix/suffix)", 50,
            [&] { return TextDiff::segments(from, edited(from, 2000)).size(); });
    measure("diff 2001 vs 2001 (fast path)", 50, [&] { return TextDiff::segments(longFrom, longTo).size(); });
    measure("hunks 2001 vs 2001 (fast path)", 50,
            [&] { return CorrectionHunkExtractor::hunks(longFrom, longTo).size(); });
    return 0;
}
