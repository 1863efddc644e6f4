#include "linux/clipboard/QtClipboardPasteboard.h"

#include "linux/delivery/TextDeliveryLog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>

#include <cstdlib>

namespace sovri {

namespace {

qint64 monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool isBookkeeping(const QString& format)
{
    static const QStringList skipped {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                      QStringLiteral("SAVE_TARGETS"), QStringLiteral("application/x-qt-image")};
    return format.isEmpty() || skipped.contains(format);
}

// What we put on the clipboard; notes when someone other than us asks for it.
class ServedMimeData final : public QMimeData {
public:
    ServedMimeData(std::shared_ptr<std::atomic<qint64>> fetchedAt, std::shared_ptr<std::atomic<bool>> readingOurselves)
        : m_fetchedAt(std::move(fetchedAt)), m_readingOurselves(std::move(readingOurselves)) {}

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (!m_readingOurselves->load())
            m_fetchedAt->store(monotonicMs());
        return QMimeData::retrieveData(format, type);
    }

private:
    std::shared_ptr<std::atomic<qint64>> m_fetchedAt;
    std::shared_ptr<std::atomic<bool>> m_readingOurselves;
};

struct ReadingOurselves {
    explicit ReadingOurselves(std::atomic<bool>& flag) : flag(flag) { flag = true; }
    ~ReadingOurselves() { flag = false; }
    std::atomic<bool>& flag;
};

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* answer =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(answer);
    return atom;
}

// The targets Qt asks an owner for when it is asked for `type`, in the order it tries them.
QList<QByteArray> targetsFor(const QString& type)
{
    if (type == QLatin1String("text/plain"))
        return {QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("STRING"), QByteArrayLiteral("TEXT")};
    if (type == QLatin1String("text/uri-list"))
        return {QByteArrayLiteral("text/uri-list"), QByteArrayLiteral("text/x-moz-url")};
    if (type == QLatin1String("image/ppm"))
        return {QByteArrayLiteral("PIXMAP")};
    return {type.toUtf8()};
}

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

QtClipboardPasteboard::QtClipboardPasteboard()
    : m_fetchedAt(std::make_shared<std::atomic<qint64>>(0)), m_readingOurselves(std::make_shared<std::atomic<bool>>(false))
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && owner() == Owner::other)
            ++m_foreignChanges;
    });
}

QtClipboardPasteboard::~QtClipboardPasteboard()
{
    if (m_probeConnection)
        xcb_disconnect(m_probeConnection);
}

QtClipboardPasteboard::Owner QtClipboardPasteboard::owner(quint32* window) const
{
    xcb_connection_t* connection = qtConnection();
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
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return (ownerWindow & ~setup->resource_id_mask) == setup->resource_id_base ? Owner::us : Owner::other;
}

qint64 QtClipboardPasteboard::changeCount()
{
    quint32 window = 0;
    switch (owner(&window)) {
    case Owner::us:
        return m_generation;
    case Owner::nobody:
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
    ReadingOurselves guard(*m_readingOurselves);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime)
        return QList<QStringList>();
    QStringList types;
    for (const QString& format : mime->formats()) {
        if (!isBookkeeping(format) && !types.contains(format))
            types.append(format);
    }
    if (types.isEmpty())
        return QList<QStringList>();
    return QList<QStringList> {types};
}

QtClipboardPasteboard::Probe QtClipboardPasteboard::probe(const QString& type)
{
    if (!m_probeConnection) {
        m_probeConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_probeConnection)) {
            xcb_disconnect(m_probeConnection);
            m_probeConnection = nullptr;
            return Probe::converts;  // No budget to offer: Qt's own wait stands.
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_probeConnection)).data;
        m_probeWindow = xcb_generate_id(m_probeConnection);
        xcb_create_window(m_probeConnection, XCB_COPY_FROM_PARENT, m_probeWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_connection_t* connection = m_probeConnection;
    static const xcb_atom_t clipboard = internAtom(connection, QByteArrayLiteral("CLIPBOARD"));
    static const xcb_atom_t property = internAtom(connection, QByteArrayLiteral("SOVRI_CONVERSION_PROBE"));
    // One budget per target, however many of Qt's candidate targets it takes.
    const qint64 deadline = monotonicMs() + conversionBudgetMs;
    for (const QByteArray& name : targetsFor(type)) {
        const xcb_atom_t target = internAtom(connection, name);
        if (target == XCB_ATOM_NONE)
            continue;
        xcb_convert_selection(connection, m_probeWindow, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(connection);
        std::optional<bool> converted;
        while (!converted) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                    // Only an answer for this target counts.
                    if (notify->requestor == m_probeWindow && notify->target == target)
                        converted = notify->property != XCB_ATOM_NONE;
                }
                std::free(event);
            }
            if (converted)
                break;
            if (xcb_connection_has_error(connection)) {
                xcb_disconnect(connection);
                m_probeConnection = nullptr;
                return Probe::converts;
            }
            const qint64 left = deadline - monotonicMs();
            if (left <= 0)
                return Probe::silent;
            pollfd descriptor {xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(left));
        }
        if (*converted) {
            xcb_delete_property(connection, m_probeWindow, property);
            xcb_flush(connection);
            return Probe::converts;
        }
    }
    return Probe::refuses;
}

std::optional<QByteArray> QtClipboardPasteboard::data(qsizetype item, const QString& type)
{
    if (item != 0 || isBookkeeping(type))
        return std::nullopt;
    ReadingOurselves guard(*m_readingOurselves);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(type))
        return std::nullopt;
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
    quint32 window = 0;
    if (owner(&window) == Owner::us) {
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        window = 0;
    }
    m_clearedOverWindow = window;
    m_foreignChangesAtClear = m_foreignChanges;
    ++m_generation;
    m_clearedByUs = true;
    return changeCount();
}

bool QtClipboardPasteboard::write(const QList<PasteboardSnapshot::Item>& items)
{
    if (items.size() != 1)
        return items.isEmpty();
    auto* mime = new ServedMimeData(m_fetchedAt, m_readingOurselves);
    for (const auto& representation : items.constFirst().representations)
        mime->setData(representation.rawType, representation.data);
    m_fetchedAt->store(0);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    const bool owned = owner() == Owner::us;
    if (owned)
        m_clearedByUs = false;
    return owned;
}

std::optional<qint64> QtClipboardPasteboard::lastFetchedAt() const
{
    const qint64 at = m_fetchedAt->load();
    return at ? std::optional<qint64>(at) : std::nullopt;
}

}  // namespace sovri
