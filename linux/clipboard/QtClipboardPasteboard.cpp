/*
 * Implements the clipboard on X11, asking the X server who owns the selection and using Qt to
 * publish and withdraw our contents. Another client's contents are read on a worker by readAhead
 * and kept, and itemTypes and data answer from them while the owner and the foreign-change counter
 * stay the same; otherwise they go through Qt's mime data. clearContents and write both drop the
 * kept contents. The generation, the cleared-by-us flag and the counter together produce the
 * change count.
 */
#include "linux/clipboard/QtClipboardPasteboard.h"

#include "core/async/SerialExecutor.h"
#include "linux/delivery/TextDeliveryLog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <xcb/xcb.h>

#include <time.h>

#include <cstdlib>

namespace sovri {

namespace {

// Unaffected by changes to the wall clock. 12 s and 345,678,901 ns give 12,345 ms. The timestamps
// stored from it use 0 for "not yet".
qint64 monotonicNowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool isBookkeeping(const QString& format) { return X11SelectionReader::isBookkeeping(format); }

// What we put on the clipboard; notes when someone other than us asks for it, or for its types.
class ServedMimeData final : public QMimeData {
public:
    ServedMimeData(std::shared_ptr<std::atomic<qint64>> fetchedAt, std::shared_ptr<std::atomic<qint64>> offeredAt,
                   std::shared_ptr<std::atomic<bool>> readingOurselves)
        : m_fetchedAt(std::move(fetchedAt)), m_offeredAt(std::move(offeredAt)),
          m_readingOurselves(std::move(readingOurselves)) {}

    QStringList formats() const override
    {
        // Only the first request for the types after a write is kept, whereas retrieveData below
        // overwrites its time on each request for data.
        if (!m_readingOurselves->load() && !m_offeredAt->load())
            m_offeredAt->store(monotonicNowMs());
        return QMimeData::formats();
    }

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (!m_readingOurselves->load())
            m_fetchedAt->store(monotonicNowMs());
        return QMimeData::retrieveData(format, type);
    }

private:
    // Shared rather than referenced: the clipboard takes ownership of this object and can keep it
    // after the pasteboard is gone.
    std::shared_ptr<std::atomic<qint64>> m_fetchedAt;
    std::shared_ptr<std::atomic<qint64>> m_offeredAt;
    std::shared_ptr<std::atomic<bool>> m_readingOurselves;
};

// Marks a scope in which our own reads must not count as someone fetching the text. The destructor
// sets false whatever the flag was before, so these guards must not be nested.
struct ReadingOurselves {
    explicit ReadingOurselves(std::atomic<bool>& flag) : flag(flag) { flag = true; }
    ~ReadingOurselves() { flag = false; }
    std::atomic<bool>& flag;
};

// Waits for the server's reply, creating the atom if it does not exist. A failed request gives
// XCB_ATOM_NONE; the reply is allocated by xcb and has to be freed here.
xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* answer =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(answer);
    return atom;
}

// Null when there is no application object or Qt is not running on X11.
xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

QtClipboardPasteboard::QtClipboardPasteboard()
    : m_probeReader(conversionBudgetMs),
      m_reader(std::make_shared<X11SelectionReader>(conversionBudgetMs)),
      m_readerThread(std::make_shared<SerialExecutor>(QStringLiteral("clipboard reader"))),
      m_fetchedAt(std::make_shared<std::atomic<qint64>>(0)),
      m_offeredAt(std::make_shared<std::atomic<qint64>>(0)),
      m_readingOurselves(std::make_shared<std::atomic<bool>>(false))
{
    // The signal also follows our own writes, so the owner is checked before counting. The counter
    // tells apart two copies by the same window, which the window id alone cannot.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && owner() == Owner::other)
            ++m_foreignChanges;
    });
}

QtClipboardPasteboard::~QtClipboardPasteboard() = default;

QtClipboardPasteboard::Owner QtClipboardPasteboard::owner(quint32* window) const
{
    xcb_connection_t* connection = qtConnection();
    // `window` is left as the caller set it here, which is why callers start it at 0.
    if (!connection)
        return Owner::other;
    static const xcb_atom_t clipboard = internAtom(connection, QByteArrayLiteral("CLIPBOARD"));
    xcb_get_selection_owner_reply_t* answer =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const xcb_window_t ownerWindow = answer ? answer->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(answer);
    if (window)
        *window = ownerWindow;
    if (ownerWindow == XCB_WINDOW_NONE)
        return Owner::nobody;
    // The server gives each client its own range of ids. With base 0x4400000 and mask 0x1fffff,
    // window 0x4400007 masks to the base and is ours, while 0x4600007 is not. This recognises any
    // window created on Qt's connection.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return (ownerWindow & ~setup->resource_id_mask) == setup->resource_id_base ? Owner::us : Owner::other;
}

QCoro::Task<> QtClipboardPasteboard::readAhead()
{
    const QPointer<QtClipboardPasteboard> self(this);
    // Both held by the wait, so that the pasteboard may go while the owner still answers.
    const std::shared_ptr<SerialExecutor> thread = m_readerThread;
    // A read under way (begun while the user spoke) is waited for, not done again: the worker is
    // serial, so a job queued behind it ends after it, and its contents are kept by then.
    if (m_readsUnderWay > 0) {
        co_await thread->run([] {});
        if (!self)
            co_return;
    }
    if (readAheadContents())
        co_return;
    quint32 window = 0;
    if (owner(&window) != Owner::other)
        co_return;
    // Taken before the read starts, so that a copy made during it can be recognised afterwards.
    const qint64 changes = m_foreignChanges;
    auto job = [reader = m_reader, window] { return reader->read(window); };
    ++m_readsUnderWay;
    // The coroutine may resume after the pasteboard is destroyed, so no member may be touched
    // until `self` has been tested; that includes the counter decremented below.
    std::optional<X11SelectionReader::Contents> contents = co_await thread->run(std::move(job));
    if (!self)
        co_return;
    --m_readsUnderWay;
    if (!contents)
        co_return;
    for (const QString& type : std::as_const(contents->silent))
        qCInfo(textDeliveryLog, "delivery-pasteboard target-skipped no-answer type=%s", qPrintable(type.left(80)));
    quint32 now = 0;
    // If the counter was 5 at the start and the same window copied again, it is now 6 and the
    // bytes read may be the old ones. They are dropped, and later questions take the direct route.
    if (owner(&now) != Owner::other || now != window || m_foreignChanges != changes)
        co_return;
    m_readAhead = ReadAhead {window, changes, std::move(*contents)};
}

// The kept contents if they still describe the clipboard, otherwise null, after discarding them.
// The pointer goes into m_readAhead, so it must not be held across a clear, a write or another
// call that may reset it.
const X11SelectionReader::Contents* QtClipboardPasteboard::readAheadContents()
{
    if (!m_readAhead)
        return nullptr;
    quint32 window = 0;
    if (owner(&window) != Owner::other || window != m_readAhead->owner || m_foreignChanges != m_readAhead->foreignChanges) {
        m_readAhead.reset();
        return nullptr;
    }
    return &m_readAhead->contents;
}

// Our own state is reported as the generation, which clearContents raises and write leaves alone.
// Other states are packed as bit 62, then 22 bits of the foreign-change counter from bit 40, then
// the window id: counter 3 and window 0x2000001 give 2^62 + 3 * 2^40 + 0x2000001. A new owner or a
// repeated copy therefore changes the value.
qint64 QtClipboardPasteboard::changeCount()
{
    quint32 window = 0;
    switch (owner(&window)) {
    case Owner::us:
        return m_generation;
    case Owner::nobody:
        // Without a clear of ours, an ownerless clipboard means that the last owner left, which is
        // a change like any other.
        if (m_clearedByUs)
            return m_generation;
        break;
    case Owner::other:
        // Our clear over another owner leaves it in place until our write; it still counts as ours
        // while that same owner holds on and has not copied again.
        if (m_clearedByUs && window == m_clearedOverWindow && m_foreignChanges == m_foreignChangesAtClear)
            return m_generation;
        break;
    }
    // Never equal to one of our generations (those stay below 2^40).
    return (qint64(1) << 62) | (qint64(m_foreignChanges & 0x3fffff) << 40) | window;
}

std::optional<QList<QStringList>> QtClipboardPasteboard::itemTypes()
{
    if (const X11SelectionReader::Contents* contents = readAheadContents())
        return contents->types.isEmpty() ? QList<QStringList>() : QList<QStringList> {contents->types};
    ReadingOurselves guard(*m_readingOurselves);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // No mime data is reported as an empty clipboard, not as an unreadable one.
    if (!mime)
        return QList<QStringList>();
    QStringList types;
    // Drops the selection's bookkeeping targets and repeated names but keeps the order, which a
    // restored snapshot is compared against.
    for (const QString& format : mime->formats()) {
        if (!isBookkeeping(format) && !types.contains(format))
            types.append(format);
    }
    if (types.isEmpty())
        return QList<QStringList>();
    return QList<QStringList> {types};
}

// No value from the reader means that the owner did not answer within the budget, which is kept
// apart from a refusal so that it can be logged.
QtClipboardPasteboard::Probe QtClipboardPasteboard::probe(const QString& type)
{
    const std::optional<bool> converts = m_probeReader.probe(type);
    if (!converts)
        return Probe::silent;
    return *converts ? Probe::converts : Probe::refuses;
}

std::optional<QByteArray> QtClipboardPasteboard::data(qsizetype item, const QString& type)
{
    if (item != 0 || isBookkeeping(type))
        return std::nullopt;
    // Types the read-ahead deferred are still fetched below. A type that is neither kept nor
    // deferred is absent, and the owner is not asked a second time.
    if (const X11SelectionReader::Contents* contents = readAheadContents(); contents && !contents->deferred.contains(type)) {
        if (const auto found = contents->data.constFind(type); found != contents->data.cend())
            return *found;
        return std::nullopt;
    }
    ReadingOurselves guard(*m_readingOurselves);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(type))
        return std::nullopt;
    // The owner is probed under our own time budget first, so a type it refuses or does not answer
    // never reaches mime->data, where Qt does its own waiting.
    if (owner() == Owner::other) {
        switch (probe(type)) {
        case Probe::converts:
            break;
        case Probe::refuses:
            return std::nullopt;
        case Probe::silent:
            // Only the type's name, never contents.
            qCInfo(textDeliveryLog, "delivery-pasteboard target-skipped no-answer type=%s", qPrintable(type.left(80)));
            return std::nullopt;
        }
    }
    const QByteArray bytes = mime->data(type);
    // Qt answers a conversion the owner refused with nothing; only our own data can be truly empty.
    if (bytes.isEmpty() && owner() != Owner::us)
        return std::nullopt;
    return bytes;
}

qint64 QtClipboardPasteboard::clearContents(bool)
{
    // Only our own contents can be withdrawn; another owner's give way to our next write. The
    // "local only" wish has no X11 form: our delivery items carry the password-manager hint instead.
    m_readAhead.reset();  // read for the snapshot this clear follows
    quint32 window = 0;
    if (owner(&window) == Owner::us) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        window = 0;
    }
    // Remembers which owner this clear was made over, 0 if none is left. While that window stays
    // and the counter does not move, changeCount reports the new generation although the other
    // client's contents are still in place.
    m_clearedOverWindow = window;
    m_foreignChangesAtClear = m_foreignChanges;
    ++m_generation;
    m_clearedByUs = true;
    return changeCount();
}

bool QtClipboardPasteboard::write(const QList<PasteboardSnapshot::Item>& items)
{
    m_readAhead.reset();
    // Writing nothing succeeds without touching the clipboard; several items are refused, since an
    // X11 selection holds one.
    if (items.size() != 1)
        return items.isEmpty();
    auto* mime = new ServedMimeData(m_fetchedAt, m_offeredAt, m_readingOurselves);
    for (const auto& representation : items.constFirst().representations)
        mime->setData(representation.rawType, representation.data);
    // Reset before publishing, because another client may ask for the new contents at once.
    m_fetchedAt->store(0);
    m_offeredAt->store(0);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    // Qt reports no result, so ownership decides. On success the cleared flag is dropped, so
    // losing ownership later reads as a foreign change. On failure it stays set, and the count can
    // still equal the one after the clear, which is how a caller knows that it may restore.
    const bool owned = owner() == Owner::us;
    if (owned)
        m_clearedByUs = false;
    return owned;
}

// The latest request by someone else for the data of the current write; absent until there is one,
// as write resets it to 0.
std::optional<qint64> QtClipboardPasteboard::lastFetchedAt() const
{
    const qint64 at = m_fetchedAt->load();
    return at ? std::optional<qint64>(at) : std::nullopt;
}

// Holds the first request for the types since the last write, not the most recent one.
std::optional<qint64> QtClipboardPasteboard::lastOfferedAt() const
{
    const qint64 at = m_offeredAt->load();
    return at ? std::optional<qint64>(at) : std::nullopt;
}

}  // namespace sovri
