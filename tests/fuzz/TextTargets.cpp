// The text helpers on arbitrary text: well-formed text from UTF-8, and raw UTF-16 with lone
// surrogates where the helper takes any QString.

#include "FuzzTarget.h"

#include "core/intelligence/TextPipeline.h"
#include "core/text/DictionaryCSVError.h"
#include "core/text/DictionaryCSVParser.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/TextDiff.h"
#include "core/text/TranscriptSpacing.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

using namespace sovri;

namespace {

qsizetype blanks(const QString& text)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// The input split in two at its first NUL unit (all of it is the first part when there is none).
std::pair<QString, QString> twoTexts(const QString& text)
{
    const qsizetype split = text.indexOf(QChar(0));
    if (split < 0)
        return {text, QString()};
    return {text.left(split), text.mid(split + 1)};
}

}  // namespace

SOVRI_FUZZ_TARGET(transcript_spacing)
{
    const QString text = fuzz::utf16Text(input);
    const QString once = TranscriptSpacing::normalize(text);
    SOVRI_FUZZ_CHECK(TranscriptSpacing::normalize(once) == once);
    SOVRI_FUZZ_CHECK(blanks(once) <= blanks(text));
    SOVRI_FUZZ_CHECK(once.size() <= text.size());
    SOVRI_FUZZ_CHECK(fuzz::isWellFormed(once));
}

SOVRI_FUZZ_TARGET(text_pipeline)
{
    // The transcript, then after a NUL the dictionary in its import form.
    const auto [transcript, dictionaryText] = twoTexts(fuzz::utf8Text(input));
    QList<DictionaryEntry> dictionary;
    try {
        dictionary = DictionaryCSVParser::parse(dictionaryText);
    } catch (const DictionaryCSVError&) {
    }
    // Every second entry belongs to one application only.
    for (qsizetype i = 1; i < dictionary.size(); i += 2)
        dictionary[i].applicationBundleIdentifier = QStringLiteral("org.example.editor");
    const TextPipeline pipeline;
    for (const std::optional<QString>& application : {std::optional<QString>(), std::optional<QString>(QStringLiteral("org.example.editor"))}) {
        const QString cleaned = pipeline.clean(transcript, dictionary, application);
        SOVRI_FUZZ_CHECK(fuzz::isWellFormed(cleaned));
        SOVRI_FUZZ_CHECK(UnicodeText::trimmed(cleaned) == cleaned);
    }
}

SOVRI_FUZZ_TARGET(dictionary_csv)
{
    const QString text = fuzz::utf8Text(input);
    QList<DictionaryEntry> entries;
    try {
        entries = DictionaryCSVParser::parse(text);
    } catch (const DictionaryCSVError&) {
        return;
    }
    SOVRI_FUZZ_CHECK(!entries.isEmpty());
    for (const DictionaryEntry& entry : std::as_const(entries)) {
        SOVRI_FUZZ_CHECK(!entry.phrase.isEmpty() && !entry.replacement.isEmpty());
        SOVRI_FUZZ_CHECK(UnicodeText::trimmed(entry.phrase) == entry.phrase);
        SOVRI_FUZZ_CHECK(UnicodeText::trimmed(entry.replacement) == entry.replacement);
        SOVRI_FUZZ_CHECK(text.contains(entry.phrase) && text.contains(entry.replacement));
    }
    // What an import gives is stored: its texts must survive the dictionary document (its times
    // keep whole seconds only, as every stored time).
    const QByteArray stored = json::encodeDocument(entries);
    const auto reloaded = json::decodeDocument<QList<DictionaryEntry>>(stored);
    SOVRI_FUZZ_CHECK(reloaded.size() == entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        SOVRI_FUZZ_CHECK(reloaded[i].phrase == entries[i].phrase && reloaded[i].replacement == entries[i].replacement);
    SOVRI_FUZZ_CHECK(json::encodeDocument(reloaded) == stored);
}

SOVRI_FUZZ_TARGET(grapheme_clusters)
{
    const QString text = fuzz::utf16Text(input);
    const QList<qsizetype> boundaries = GraphemeClusters::boundaries(text);
    SOVRI_FUZZ_CHECK(!boundaries.isEmpty() && boundaries.front() == 0 && boundaries.back() == text.size());
    SOVRI_FUZZ_CHECK(std::adjacent_find(boundaries.begin(), boundaries.end(), std::greater_equal<>()) == boundaries.end());
    const qsizetype count = GraphemeClusters::count(text);
    SOVRI_FUZZ_CHECK(count == boundaries.size() - 1);

    const QStringList clusters = GraphemeClusters::split(text);
    SOVRI_FUZZ_CHECK(clusters.size() == count && clusters.join(QString()) == text);

    QList<qsizetype> visited{0};
    GraphemeClusters::forEach(text, [&](qsizetype start, qsizetype length) {
        SOVRI_FUZZ_CHECK(start == visited.back() && length > 0);
        visited.append(start + length);
    });
    SOVRI_FUZZ_CHECK(text.isEmpty() || visited == boundaries);

    {
        GraphemeClusters::Cursor cursor(text);
        QList<qsizetype> backwards;
        cursor.toEnd();
        for (qsizetype at = cursor.previous(); at >= 0; at = cursor.previous())
            backwards.prepend(at);
        backwards.append(text.size());
        SOVRI_FUZZ_CHECK(text.isEmpty() || backwards == boundaries);
    }

    // Cutting at any number of clusters splits the text whole.
    for (const qsizetype n : {qsizetype(1), count / 2, count - 1}) {
        const QString head = GraphemeClusters::first(text, n);
        const QString tail = GraphemeClusters::last(text, count - n);
        SOVRI_FUZZ_CHECK(n <= 0 || count - n <= 0 || head + tail == text);
        SOVRI_FUZZ_CHECK(GraphemeClusters::count(head) == std::clamp<qsizetype>(n, 0, count));
    }
}

SOVRI_FUZZ_TARGET(text_diff)
{
    const auto [from, to] = twoTexts(fuzz::utf16Text(input));
    const QList<TextDiff::Segment> segments = TextDiff::segments(from, to);
    QString rebuiltFrom;
    QString rebuiltTo;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TextDiff::Segment& segment = segments.at(i);
        SOVRI_FUZZ_CHECK(!segment.text.isEmpty());
        SOVRI_FUZZ_CHECK(i == 0 || segments.at(i - 1).kind != segment.kind);
        if (segment.kind != TextDiff::Segment::Kind::inserted)
            rebuiltFrom += segment.text;
        if (segment.kind != TextDiff::Segment::Kind::removed)
            rebuiltTo += segment.text;
    }
    // Same text is taken from `from`, so the other side comes back canonically equal.
    SOVRI_FUZZ_CHECK(rebuiltFrom == from);
    SOVRI_FUZZ_CHECK(UnicodeText::canonicallyEqual(rebuiltTo, to));
}
