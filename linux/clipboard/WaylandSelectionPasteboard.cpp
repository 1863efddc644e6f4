#include "linux/clipboard/WaylandSelectionPasteboard.h"

#include "core/async/SerialExecutor.h"
#include "linux/delivery/TextDeliveryLog.h"

#include <QPointer>

#include <algorithm>

namespace sovri {

namespace {

QList<PasteboardSnapshot::Item> itemsOf(const WaylandSelection& selection)
{
    if (selection.isEmpty())
        return {};
    PasteboardSnapshot::Item item;
    for (const auto& [type, bytes] : selection.formats)
        item.representations.append({type, bytes});
    return {item};
}

}  // namespace

WaylandSelectionPasteboard::WaylandSelectionPasteboard(std::shared_ptr<WaylandSideChannel> channel)
    : m_channel(std::move(channel)), m_reader(std::make_shared<SerialExecutor>(QStringLiteral("selection reader")))
{
}

WaylandSelectionPasteboard::~WaylandSelectionPasteboard() = default;

WaylandSelection WaylandSelectionPasteboard::served(const PasteboardSnapshot::Item& item)
{
    WaylandSelection selection;
    std::optional<QByteArray> text;
    for (const auto& representation : item.representations) {
        selection.formats.append({representation.rawType, representation.data});
        if (representation.rawType == u"text/plain")
            text = representation.data;
    }
    // Our delivery item names its text text/plain only; GTK asks for the UTF-8 type, X clients for
    // UTF8_STRING.
    if (text) {
        for (const auto& alias : WaylandSelection::fromText(QString()).formats) {
            const auto listed = [&](const auto& format) { return format.first == alias.first; };
            if (std::none_of(selection.formats.cbegin(), selection.formats.cend(), listed))
                selection.formats.append({alias.first, *text});
        }
    }
    return selection;
}

QCoro::Task<> WaylandSelectionPasteboard::readAhead()
{
    const QPointer<WaylandSelectionPasteboard> self(this);
    // Both held by the wait, so that the pasteboard may go while the owner still answers.
    const std::shared_ptr<SerialExecutor> reader = m_reader;
    // A read under way (begun while the user spoke) is waited for, not done again: the reader is
    // serial, so a job queued behind it ends after it, and what it read is kept by then.
    if (m_readsUnderWay > 0) {
        co_await reader->run([] {});
        if (!self)
            co_return;
    }
    const quint64 foreign = m_channel->foreignSelectionChanges();
    if (m_ours && m_ours->foreignChanges == foreign)
        co_return;
    // Read before (while the user spoke) and nobody wrote since.
    if (m_theirs && m_theirs->foreignChanges == foreign)
        co_return;
    m_theirs.reset();
    auto job = [channel = m_channel] {
        const quint64 before = channel->foreignSelectionChanges();
        std::optional<WaylandSelection> selection = channel->saveSelection();
        return std::make_pair(before, selection);
    };
    ++m_readsUnderWay;
    auto [before, selection] = co_await reader->run(std::move(job));
    if (!self)
        co_return;
    --m_readsUnderWay;
    if (!selection || m_channel->foreignSelectionChanges() != before)
        co_return;
    m_theirs = Held{before, itemsOf(*selection)};
}

const QList<PasteboardSnapshot::Item>* WaylandSelectionPasteboard::current()
{
    const quint64 foreign = m_channel->foreignSelectionChanges();
    if (m_ours && m_ours->foreignChanges == foreign)
        return &m_ours->items;
    m_ours.reset();
    if (m_theirs && m_theirs->foreignChanges == foreign)
        return &m_theirs->items;
    // A miss: someone wrote after the read ahead. Read here, bounded by the channel's deadlines.
    qCInfo(textDeliveryLog, "delivery-pasteboard wayland-read-miss");
    std::optional<WaylandSelection> selection = m_channel->saveSelection();
    if (!selection || m_channel->foreignSelectionChanges() != foreign) {
        m_theirs.reset();
        return nullptr;
    }
    m_theirs = Held{foreign, itemsOf(*selection)};
    return &m_theirs->items;
}

qint64 WaylandSelectionPasteboard::changeCount()
{
    return m_clears + qint64(m_channel->foreignSelectionChanges());
}

std::optional<QList<QStringList>> WaylandSelectionPasteboard::itemTypes()
{
    const QList<PasteboardSnapshot::Item>* items = current();
    if (!items)
        return std::nullopt;
    QList<QStringList> types;
    for (const auto& item : *items) {
        QStringList names;
        for (const auto& representation : item.representations)
            names.append(representation.rawType);
        types.append(names);
    }
    return types;
}

std::optional<QByteArray> WaylandSelectionPasteboard::data(qsizetype item, const QString& type)
{
    const QList<PasteboardSnapshot::Item>* items = current();
    if (!items || item < 0 || item >= items->size())
        return std::nullopt;
    for (const auto& representation : items->at(item).representations) {
        if (representation.rawType == type)
            return representation.data;
    }
    return std::nullopt;
}

qint64 WaylandSelectionPasteboard::clearContents(bool)
{
    // Counted before the compositor's answer, so that our own clear never reads as another's.
    ++m_clears;
    const quint64 foreign = m_channel->foreignSelectionChanges();
    if (m_channel->setSelection({}))
        m_ours = Held{foreign, {}};
    else
        m_ours.reset();
    m_theirs.reset();
    return changeCount();
}

bool WaylandSelectionPasteboard::write(const QList<PasteboardSnapshot::Item>& items)
{
    // A Wayland selection holds one item.
    if (items.size() != 1)
        return items.isEmpty();
    const quint64 foreign = m_channel->foreignSelectionChanges();
    m_servedAtWrite = m_channel->selectionReads();
    if (!m_channel->setSelection(served(items.first()))) {
        m_ours.reset();
        return false;
    }
    m_ours = Held{foreign, items};
    return true;
}

bool WaylandSelectionPasteboard::fetchedSinceWrite() const
{
    return m_ours && m_ours->foreignChanges == m_channel->foreignSelectionChanges()
           && m_channel->selectionReads() != m_servedAtWrite;
}

}  // namespace sovri
