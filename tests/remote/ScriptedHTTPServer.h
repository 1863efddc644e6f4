/*
 * Cuts HTTP requests out of the bytes a socket delivers and writes the scripted answers back.
 * Bytes gather in one buffer per connection; once a request is complete it is taken off the front,
 * recorded, passed to the handler and answered, and then afterResponse runs. All of it happens in
 * the event loop of the thread that made the server, so a test has to keep that loop running while
 * it waits. The handler is set before the first request; without one the answer is a 500 with an
 * empty JSON object.
 */
#pragma once

// A loopback HTTP/1.1 server whose answers a test scripts: it records every request and answers
// each with the response its handler returns, optionally stalling part-way through.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order they arrived
    QByteArray body;

    // The first match wins, whatever its case. A missing header and one with an empty value both
    // give an empty result; hasHeader() tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

struct ScriptedResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Content-Length: the body's size by default; absent: the body ends when the connection closes.
    std::optional<qint64> declaredLength;
    // When false, respond() sends Connection: close instead of a length and closes the connection
    // after the body.
    bool declaresLength = true;
    // Sends only this many body bytes and then keeps the connection open without a word.
    std::optional<qint64> stallAfter;
    // Sends nothing at all and keeps the connection open.
    bool silent = false;

    static ScriptedResponse json(const QByteArray& body, int status = 200)
    {
        ScriptedResponse response;
        response.status = status;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = body;
        return response;
    }
};

class ScriptedHTTPServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    ScriptedHTTPServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
        // Port 0 lets the system choose a free port, which port() and base() report afterwards.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray base(const QByteArray& path = "") const
    {
        return "http://127.0.0.1:" + QByteArray::number(port()) + path;
    }
    // Refers to the live list: a reference to one of its elements holds only until the next
    // request is appended.
    const QList<RecordedRequest>& requests() const { return m_requests; }
    // Called after each response has been written (or stalled).
    std::function<void()> afterResponse;

private:
    void accept()
    {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Shared with the lambda, so the buffer lives as long as the connection and keeps a
            // request that arrives in pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                serve(socket, *buffer);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Answers as many requests as the buffer holds and leaves an incomplete rest in place for the
    // next readyRead.
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            RecordedRequest request;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes. value() yields an empty field where a part of the request line is missing.
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            request.version = requestLine.value(2);
            qint64 length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                    length = line.mid(colon + 1).trimmed().toLongLong();
            }
            // With a head of 100 bytes, the 4 bytes of the blank line and a declared length of 20,
            // nothing happens before 124 bytes are there. Without Content-Length the body counts
            // as empty.
            if (buffer.size() < headEnd + 4 + length)
                return;
            request.body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            // Recorded before the handler runs, so a handler that looks at requests() finds the
            // current one last.
            m_requests.append(request);
            respond(socket, m_handler ? m_handler(request) : ScriptedResponse::json("{}", 500));
            if (afterResponse)
                afterResponse();
        }
    }

    static void respond(QTcpSocket* socket, const ScriptedResponse& response)
    {
        // Checked first, so silent wins over stallAfter.
        if (response.silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.declaresLength)
            head += "Content-Length: " + QByteArray::number(response.declaredLength.value_or(response.body.size())) + "\r\n";
        else
            head += "Connection: close\r\n";
        head += "\r\n";
        socket->write(head);
        // The head has already announced the full length by default, so the client goes on waiting
        // for the rest. The flush pushes the part out at once.
        if (response.stallAfter) {
            socket->write(response.body.left(*response.stallAfter));
            socket->flush();
            return;
        }
        socket->write(response.body);
        // Bytes still waiting are written before the connection closes, so the client gets the
        // whole body and then its end.
        if (!response.declaresLength)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
};
