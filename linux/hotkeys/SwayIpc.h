#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace sovri {

// One connection to sway's IPC socket ($SWAYSOCK): the i3-ipc framing ("i3-ipc", payload length,
// message type, both in the machine's byte order) over a plain Unix socket, with blocking calls
// bounded by a deadline. Not thread-safe: one thread owns it. A reply answers the message sent
// before it; a connection subscribed to events also carries events (type with the high bit set).
class SwayIpc {
public:
    enum Type : quint32 {
        runCommand = 0,
        subscribe = 2,
        getTree = 4,
        getVersion = 7,
        getConfig = 9,
    };
    static constexpr quint32 eventBit = 0x80000000u;
    // The events this program subscribes to, as they arrive.
    enum Event : quint32 {
        workspaceEvent = eventBit | 0,
        windowEvent = eventBit | 3,
        bindingEvent = eventBit | 5,
        shutdownEvent = eventBit | 6,
    };

    struct Message {
        quint32 type = 0;
        QByteArray payload;
    };

    SwayIpc() = default;
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // $SWAYSOCK; empty outside sway.
    static QString defaultSocketPath();

    bool open(const QString& socketPath, QString* error);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(quint32 type, const QByteArray& payload);
    // The next whole message; none on a closed peer, an error or the deadline (the connection is
    // closed then, since a half-read message leaves it out of step).
    std::optional<Message> read(std::chrono::milliseconds deadline);
    // send() and the reply of the same type (events in between are skipped).
    std::optional<QByteArray> request(quint32 type, const QByteArray& payload, std::chrono::milliseconds deadline);
    // Subscribes to the events a JSON array names; whether sway took it.
    bool subscribeTo(const QByteArray& events, std::chrono::milliseconds deadline);

private:
    bool readExactly(char* data, qsizetype size, std::chrono::steady_clock::time_point until);

    int m_fd = -1;
};

}  // namespace sovri
