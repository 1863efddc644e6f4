/*
 * Frames, sends and receives i3-ipc messages over one Unix stream socket. request() sends a
 * message and then calls read() until a reply of the same type comes; read() takes the fixed
 * header first, then as many payload bytes as it announces. Once messages are under way, a failed
 * send or read closes the connection, because the stream could no longer be cut at message
 * borders. The caller then has to open() again.
 */
#include "linux/hotkeys/SwayIpc.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sovri {

namespace {

constexpr char swayIpcMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// 6 bytes of magic and two 4-byte numbers, 14 in all.
constexpr qsizetype swayIpcHeaderSize = sizeof swayIpcMagic + 2 * sizeof(quint32);
// Far above any reply sway sends (a whole tree is a few megabytes).
constexpr quint32 swayIpcLargestPayload = 64u << 20;

}  // namespace

SwayIpc::~SwayIpc()
{
    close();
}

QString SwayIpc::defaultSocketPath()
{
    return qEnvironmentVariable("SWAYSOCK");
}

bool SwayIpc::open(const QString& socketPath, QString* error)
{
    // Opening again drops the earlier connection, and a failed open leaves none.
    close();
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the zeroed address supplies: with the 108
    // bytes Linux gives sun_path, 107 is the longest path.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) {
        *error = path.isEmpty() ? QStringLiteral("SWAYSOCK is not set") : QStringLiteral("socket path too long");
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The reason is taken from errno before ::close(), which may overwrite it.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = QStringLiteral("%1: %2").arg(socketPath, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SwayIpc::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // With -1 a second close() does nothing, and cannot hit a descriptor that has since been given
    // the same number.
    m_fd = -1;
}

bool SwayIpc::send(quint32 type, const QByteArray& payload)
{
    if (m_fd < 0)
        return false;
    QByteArray message(swayIpcMagic, sizeof swayIpcMagic);
    // Length first, then type, and the length leaves out the header: a payload of 3 bytes makes a
    // message of 17.
    const quint32 header[2] = {quint32(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message.append(payload);
    qsizetype written = 0;
    // A stream socket may take only part of the message, so the rest is sent from where it
    // stopped.
    while (written < message.size()) {
        // MSG_NOSIGNAL: a peer that went away is an error here, not a SIGPIPE for the program.
        const ssize_t n = ::send(m_fd, message.constData() + written, std::size_t(message.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Part of the message may be out already, and whatever followed would be read as its
            // remainder.
            close();
            return false;
        }
        written += n;
    }
    return true;
}

// Fills `data` completely or fails. `until` is a point in time, not a span, so interrupted waits
// and small pieces do not extend it. A size of 0 succeeds without touching the socket, as an empty
// payload needs.
bool SwayIpc::readExactly(char* data, qsizetype size, std::chrono::steady_clock::time_point until)
{
    qsizetype done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor{m_fd, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::recv(m_fd, data + done, std::size_t(size - done), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 means the peer closed the connection before the data was complete.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

std::optional<SwayIpc::Message> SwayIpc::read(std::chrono::milliseconds deadline)
{
    if (m_fd < 0)
        return std::nullopt;
    // One deadline covers header and payload together.
    const auto until = std::chrono::steady_clock::now() + deadline;
    char header[swayIpcHeaderSize];
    quint32 fields[2];
    if (!readExactly(header, swayIpcHeaderSize, until)
        || std::memcmp(header, swayIpcMagic, sizeof swayIpcMagic) != 0) {
        close();
        return std::nullopt;
    }
    // Copied out, since the numbers start at byte 6, where a quint32 is not aligned.
    std::memcpy(fields, header + sizeof swayIpcMagic, sizeof fields);
    // Checked before resize(), so that a wrong length does not turn into a huge allocation.
    if (fields[0] > swayIpcLargestPayload) {
        close();
        return std::nullopt;
    }
    Message message;
    message.type = fields[1];
    message.payload.resize(qsizetype(fields[0]));
    if (!readExactly(message.payload.data(), message.payload.size(), until)) {
        close();
        return std::nullopt;
    }
    return message;
}

std::optional<QByteArray> SwayIpc::request(quint32 type, const QByteArray& payload, std::chrono::milliseconds deadline)
{
    if (!send(type, payload))
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // When time has run out this still goes through read(), which fails and closes the
        // connection. Otherwise a late reply could be taken for the answer to the next request of
        // the same type.
        std::optional<Message> message = read(std::max(left, std::chrono::milliseconds(1)));
        if (!message)
            return std::nullopt;
        if (message->type == type)
            return std::move(message->payload);
    }
}

bool SwayIpc::subscribeTo(const QByteArray& events, std::chrono::milliseconds deadline)
{
    // No reply, or one that is not a JSON object with "success" set, comes out as false.
    const std::optional<QByteArray> reply = request(subscribe, events, deadline);
    return reply && QJsonDocument::fromJson(*reply).object().value(QLatin1String("success")).toBool();
}

}  // namespace sovri
