#include "linux/clipboard/X11SelectionReader.h"

#include <xcb/xcb.h>

#include <QDeadlineTimer>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace sovri {

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// A property another client may still write after we gave up on it is not read again at once.
constexpr int propertyNames = 8;

}  // namespace

bool X11SelectionReader::isBookkeeping(const QString& format)
{
    static const QStringList skipped {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                      QStringLiteral("SAVE_TARGETS"), QStringLiteral("application/x-qt-image")};
    return format.isEmpty() || skipped.contains(format);
}

X11SelectionReader::~X11SelectionReader() { disconnect(); }

void X11SelectionReader::disconnect()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_atoms.clear();
}

bool X11SelectionReader::connect()
{
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    disconnect();
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        disconnect();
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    // Property changes tell the pieces of a large target.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
    return true;
}

quint32 X11SelectionReader::atom(const QByteArray& name)
{
    if (const auto found = m_atoms.constFind(name); found != m_atoms.cend())
        return *found;
    Reply<xcb_intern_atom_reply_t> answer(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, quint16(name.size()), name.constData()), nullptr));
    const xcb_atom_t value = answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(name, value);
    return value;
}

bool X11SelectionReader::waitFor(const QDeadlineTimer& deadline)
{
    const qint64 left = deadline.remainingTime();
    if (left <= 0 || xcb_connection_has_error(m_connection))
        return false;
    pollfd descriptor {xcb_get_file_descriptor(m_connection), POLLIN, 0};
    ::poll(&descriptor, 1, int(left));
    return true;
}

X11SelectionReader::Answer X11SelectionReader::convert(quint32 target, QByteArray& bytes, quint32& type)
{
    const xcb_atom_t clipboard = atom(QByteArrayLiteral("CLIPBOARD"));
    const xcb_atom_t property = atom("SOVRI_SELECTION_READ_" + QByteArray::number(m_propertyIndex));
    const xcb_atom_t incremental = atom(QByteArrayLiteral("INCR"));
    bytes.clear();
    xcb_convert_selection(m_connection, m_window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    QDeadlineTimer deadline(m_budgetMs);
    const auto giveUp = [&] {
        m_propertyIndex = (m_propertyIndex + 1) % propertyNames;
        return Answer::silent;
    };

    // The answer, then the property it names.
    std::optional<bool> converted;
    while (!converted) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
            Reply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor == m_window && notify->target == target)
                converted = notify->property != XCB_ATOM_NONE;
        }
        if (!converted && !waitFor(deadline))
            return giveUp();
    }
    if (!*converted)
        return Answer::refused;
    const auto take = [&](bool remove) -> Reply<xcb_get_property_reply_t> {
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, remove, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr));
    };
    Reply<xcb_get_property_reply_t> first = take(true);
    if (!first)
        return giveUp();
    type = first->type;
    if (first->type != incremental) {
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(first.get())),
                           xcb_get_property_value_length(first.get()));
        return Answer::data;
    }
    // In pieces: each new value of the property is the next piece, an empty one the end. Taking
    // (deleting) the property asks for the next.
    type = XCB_ATOM_NONE;
    xcb_flush(m_connection);
    for (;;) {
        deadline = QDeadlineTimer(m_budgetMs);
        bool pieceReady = false;
        while (!pieceReady) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
                Reply<xcb_generic_event_t> event(raw);
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    continue;
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (notify->window == m_window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE)
                    pieceReady = true;
            }
            if (!pieceReady && !waitFor(deadline))
                return giveUp();
        }
        Reply<xcb_get_property_reply_t> piece = take(true);
        if (!piece)
            return giveUp();
        const int length = xcb_get_property_value_length(piece.get());
        if (length == 0)
            return Answer::data;
        type = piece->type;
        bytes.append(static_cast<const char*>(xcb_get_property_value(piece.get())), length);
        xcb_flush(m_connection);
    }
}

QList<QByteArray> X11SelectionReader::targetsFor(const QString& format)
{
    QList<QByteArray> names;
    if (format == u"text/plain")
        names = {QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("STRING"), QByteArrayLiteral("TEXT")};
    else if (format == u"text/uri-list")
        names = {QByteArrayLiteral("text/uri-list"), QByteArrayLiteral("text/x-moz-url")};
    else if (format == u"image/ppm")
        names = {QByteArrayLiteral("PIXMAP")};
    names.append(format.toLatin1());
    return names;
}

std::optional<bool> X11SelectionReader::probe(const QString& format)
{
    if (!connect())
        return true;  // no budget to offer: Qt's own wait stands
    for (const QByteArray& name : targetsFor(format)) {
        const xcb_atom_t target = atom(name);
        if (target == XCB_ATOM_NONE)
            continue;
        QByteArray bytes;
        quint32 type = 0;
        switch (convert(target, bytes, type)) {
        case Answer::data:
            return true;
        case Answer::refused:
            continue;
        case Answer::silent:
            return xcb_connection_has_error(m_connection) ? std::optional(true) : std::nullopt;
        }
    }
    return false;
}

std::optional<X11SelectionReader::Contents> X11SelectionReader::read(quint32 owner)
{
    if (!connect())
        return std::nullopt;
    const xcb_atom_t clipboard = atom(QByteArrayLiteral("CLIPBOARD"));
    const auto ownerNow = [&] {
        Reply<xcb_get_selection_owner_reply_t> answer(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, clipboard), nullptr));
        return answer ? answer->owner : xcb_window_t(XCB_WINDOW_NONE);
    };
    if (ownerNow() != owner)
        return std::nullopt;

    Contents contents;
    QByteArray list;
    quint32 listType = 0;
    if (convert(atom(QByteArrayLiteral("TARGETS")), list, listType) != Answer::data)
        return contents;  // nothing to be read: an empty clipboard for us
    QList<xcb_atom_t> targets;
    for (qsizetype at = 0; at + qsizetype(sizeof(xcb_atom_t)) <= list.size(); at += sizeof(xcb_atom_t)) {
        xcb_atom_t target = 0;
        std::memcpy(&target, list.constData() + at, sizeof target);
        if (target != XCB_ATOM_NONE)
            targets.append(target);
    }
    // All names in one round trip.
    std::deque<xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t target : std::as_const(targets))
        cookies.push_back(xcb_get_atom_name(m_connection, target));
    QHash<QByteArray, xcb_atom_t> byName;
    QList<QByteArray> names;
    for (const xcb_get_atom_name_cookie_t& cookie : cookies) {
        Reply<xcb_get_atom_name_reply_t> answer(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
        const QByteArray name = answer ? QByteArray(xcb_get_atom_name_name(answer.get()),
                                                    xcb_get_atom_name_name_length(answer.get()))
                                       : QByteArray();
        names.append(name);
        if (!name.isEmpty())
            byName.insert(name, targets[names.size() - 1]);
    }

    // The formats Qt makes of the targets (its string, image and link aliases).
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const xcb_atom_t target = targets[i];
        QString format;
        if (target == XCB_ATOM_STRING || names[i] == "UTF8_STRING" || names[i] == "TEXT")
            format = QStringLiteral("text/plain");
        else if (target == XCB_ATOM_PIXMAP)
            format = QStringLiteral("image/ppm");
        else if (names[i] == "text/x-moz-url")
            format = QStringLiteral("text/uri-list");
        else
            format = QString::fromLatin1(names[i]);
        if (!isBookkeeping(format) && !contents.types.contains(format))
            contents.types.append(format);
    }

    for (const QString& format : std::as_const(contents.types)) {
        // The target Qt asks for `format`, in its order of preference.
        QByteArray chosen;
        for (const QByteArray& name : targetsFor(format)) {
            if (byName.contains(name)) {
                chosen = name;
                break;
            }
        }
        if (chosen.isEmpty())
            continue;
        if (chosen == "PIXMAP") {
            contents.deferred.append(format);
            continue;
        }
        QByteArray bytes;
        quint32 type = 0;
        switch (convert(byName.value(chosen), bytes, type)) {
        case Answer::data:
            break;
        case Answer::refused:
            continue;
        case Answer::silent:
            contents.silent.append(format);
            continue;
        }
        // Qt's conversions of what it reads.
        if (format == u"text/plain") {
            if (bytes.endsWith('\0'))
                bytes.chop(1);
            if (chosen == "UTF8_STRING")
                bytes = QString::fromUtf8(bytes).toUtf8();
            else if (chosen != "text/plain")
                bytes = QString::fromLatin1(bytes).toUtf8();
        } else if ((format == u"text/html" || format == u"text/uri-list") && bytes.size() > 1) {
            const auto first = quint8(bytes.at(0));
            const auto second = quint8(bytes.at(1));
            const bool wide = (first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff)
                              || (first != 0 && second == 0) || (first == 0 && second != 0);
            if (wide && format == u"text/uri-list") {
                contents.deferred.append(format);  // Qt makes links of it
                continue;
            }
            if (wide)
                bytes = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2).toUtf8();
            else if (bytes.endsWith('\0'))
                bytes.chop(1);
        }
        if (!bytes.isEmpty())
            contents.data.insert(format, bytes);
    }
    if (ownerNow() != owner)
        return std::nullopt;
    return contents;
}

}  // namespace sovri
