/*
 * Edits a single entry of a kwinrc text in memory, leaving the bytes outside the affected lines as
 * they were. Each public function splits the text into lines that remember their offsets, finds
 * the group's headers and the key's entries in one pass, and cuts its result out of the original
 * at those offsets. withEntry puts a line in and tells whether it had to append the group. That
 * answer, the line written and the earlier line from entryLine are what restored takes to undo the
 * edit. No state is kept between calls, so indexes and offsets hold only for the text they were
 * computed from.
 */
#include "linux/hotkeys/KwinrcText.h"

#include <QList>

namespace sovri {

namespace {

// The content is a view into the caller's text, so these lines must not outlive it.
struct KwinrcLine {
    qsizetype start = 0;   // offset of the line in the text
    qsizetype length = 0;  // without the line end
    qsizetype end = 0;     // offset after the line end
    QByteArrayView content;
};

QList<KwinrcLine> kwinrcLines(QByteArrayView text)
{
    QList<KwinrcLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        // "a=1\nb" gives start 0, length 3, end 4, then start 4, length 1, end 5. Only an
        // unterminated last line has end equal to start + length, which withEntry tests.
        const qsizetype end = newline < 0 ? text.size() : newline + 1;
        const qsizetype length = (newline < 0 ? text.size() : newline) - start;
        lines.append({start, length, end, text.sliced(start, length)});
        start = end;
    }
    return lines;
}

bool isKwinrcHeader(QByteArrayView trimmed)
{
    return trimmed.startsWith('[');
}

// [group] or [group][$i]; [group][sub] is another group.
bool isKwinrcHeaderOf(QByteArrayView trimmed, QByteArrayView group)
{
    if (!trimmed.startsWith('[') || !trimmed.sliced(1).startsWith(group))
        return false;
    // The remainder is compared whole, so a longer name is refused: for the group "Mod", "[Mode]"
    // leaves "e]".
    const QByteArrayView rest = trimmed.sliced(1 + group.size());
    return rest == "]" || rest == "][$i]";
}

bool isKwinrcEntryOf(QByteArrayView trimmed, QByteArrayView key)
{
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return false;
    const qsizetype equals = trimmed.indexOf('=');
    if (equals < 0)
        return false;
    const QByteArrayView name = trimmed.first(equals).trimmed();
    if (name == key)
        return true;
    // An entry may carry an option after its key, as in "Meta[$e]=x"; a longer key such as "MetaX"
    // does not match.
    return name.startsWith(key) && name.sliced(key.size()).startsWith("[$");
}

// Where the group's lines are: the index of each section's header, and of the entry lines.
struct KwinrcGroupLayout {
    // Ascending, and more than one when the group is repeated in the text; restored relies on the
    // order.
    QList<qsizetype> headers;
    QList<qsizetype> entries;                           // of the key
    std::optional<qsizetype> lastContentOfLastSection;  // last non-blank, non-comment line
};

KwinrcGroupLayout kwinrcLayoutOf(const QList<KwinrcLine>& lines, QByteArrayView group, QByteArrayView key)
{
    KwinrcGroupLayout layout;
    bool inGroup = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView trimmed = lines[i].content.trimmed();
        if (isKwinrcHeader(trimmed)) {
            inGroup = isKwinrcHeaderOf(trimmed, group);
            if (inGroup) {
                layout.headers.append(i);
                // The header counts as content, so an empty group gets its new entry right below
                // it.
                layout.lastContentOfLastSection = i;
            }
            continue;
        }
        if (!inGroup)
            continue;
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            layout.lastContentOfLastSection = i;
        if (isKwinrcEntryOf(trimmed, key))
            layout.entries.append(i);
    }
    return layout;
}

QByteArray kwinrcReplacedLine(QByteArrayView text, const KwinrcLine& line, QByteArrayView replacement)
{
    QByteArray result;
    result.reserve(text.size() + replacement.size());
    result += text.first(line.start);
    result += replacement;
    // Resumes at the line end, not after it, so the line keeps its newline, or its lack of one.
    result += text.sliced(line.start + line.length);
    return result;
}

}  // namespace

std::optional<QByteArray> KwinrcText::entryLine(QByteArrayView text, QByteArrayView group, QByteArrayView key)
{
    const QList<KwinrcLine> lines = kwinrcLines(text);
    const KwinrcGroupLayout layout = kwinrcLayoutOf(lines, group, key);
    if (layout.entries.isEmpty())
        return std::nullopt;
    // Of repeated entries the last one counts, here as in withEntry and restored. It is returned
    // untrimmed, so that it can be put back exactly.
    return lines[layout.entries.last()].content.toByteArray();
}

KwinrcText::Edit KwinrcText::withEntry(QByteArrayView text, QByteArrayView group, QByteArrayView key,
                                       QByteArrayView line)
{
    const QList<KwinrcLine> lines = kwinrcLines(text);
    const KwinrcGroupLayout layout = kwinrcLayoutOf(lines, group, key);
    if (!layout.entries.isEmpty())
        return {kwinrcReplacedLine(text, lines[layout.entries.last()], line), false};
    if (layout.lastContentOfLastSection) {
        const KwinrcLine& after = lines[*layout.lastContentOfLastSection];
        QByteArray result = text.first(after.end).toByteArray();
        // For "[G]\na=1" the last line has start 4, length 3 and end 7; without this newline the
        // new entry would run on from "a=1".
        if (after.end == after.start + after.length)  // the file's last line, without a line end
            result += '\n';
        result += line;
        result += '\n';
        result += text.sliced(after.end);
        return {result, false};
    }
    QByteArray result = text.toByteArray();
    if (!result.isEmpty() && !result.endsWith('\n'))
        result += '\n';
    // A blank line parts the new group from what precedes it: "x=1" becomes "x=1\n\n[G]\n" and the
    // entry. An empty text gets none.
    if (!result.isEmpty())
        result += '\n';
    result += '[' + group.toByteArray() + "]\n" + line.toByteArray() + '\n';
    return {result, true};
}

QByteArray KwinrcText::restored(QByteArrayView text, QByteArrayView group, QByteArrayView key, QByteArrayView ours,
                                const std::optional<QByteArray>& previous, bool addedGroup)
{
    const QList<KwinrcLine> lines = kwinrcLines(text);
    const KwinrcGroupLayout layout = kwinrcLayoutOf(lines, group, key);
    // An entry that is gone or no longer reads as ours was changed by someone else since, and is
    // left alone.
    if (layout.entries.isEmpty() || lines[layout.entries.last()].content.trimmed() != ours.trimmed())
        return text.toByteArray();
    const qsizetype index = layout.entries.last();
    if (previous)
        return kwinrcReplacedLine(text, lines[index], *previous);

    // Which section holds the line, and whether anything but its header is left in it.
    qsizetype header = -1;
    for (const qsizetype candidate : layout.headers) {
        if (candidate < index)
            header = candidate;
    }
    qsizetype removeFrom = lines[index].start;
    qsizetype removeTo = lines[index].end;
    // The header goes only if withEntry added it and our entry directly follows it; any line
    // between them keeps the group.
    if (addedGroup && header >= 0 && header == index - 1) {
        // Nothing but blank lines up to the next group: KConfig, when KWin saved the file meanwhile,
        // put one after our entry.
        qsizetype next = index + 1;
        while (next < lines.size() && lines[next].content.trimmed().isEmpty())
            ++next;
        if (next >= lines.size() || isKwinrcHeader(lines[next].content.trimmed())) {
            removeFrom = lines[header].start;
            // And one blank line that parted it from its neighbours: the one before it, which
            // withEntry wrote, else the one after.
            if (header > 0 && lines[header - 1].content.trimmed().isEmpty())
                removeFrom = lines[header - 1].start;
            else if (index + 1 < next)
                removeTo = lines[index + 1].end;
        }
    }
    // "[A]\nx=1\n\n[G]\nk=v\n" loses offsets 8 to 17, the blank line, header and entry, and is
    // "[A]\nx=1\n" again.
    QByteArray result = text.first(removeFrom).toByteArray();
    result += text.sliced(removeTo);
    return result;
}

}  // namespace sovri
