/*
 * Listens on a free loopback port and answers each connection from files, flags and scripts kept
 * in memory. A download takes up to three requests: the listing, a resolve path that redirects,
 * and the storage path that sends the bytes. Each complete request is recorded before it is
 * routed, so the log also holds those answered with 404. Sockets are driven by signals, so the
 * thread that created the hub must run its event loop for anything to be answered. Files and
 * scripts must be in place before the request that needs them arrives.
 */
#pragma once

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <utility>

namespace sovri {

// A model hub on 127.0.0.1: the tree listing, "resolve" answered with a redirect to a storage
// address, and storage that honours Range and can stall, drop or hold a transfer as scripted.
class LoopbackHub : public QObject {
public:
    // holdAfter sends a body that only the hang-up ends (no Content-Length): `bytes` of it at once,
    // the rest on sendHeld(), the hang-up on closeHeld().
    enum class Behaviour { serve, stallAfter, dropAfter, holdAfter };
    // `bytes` counts from the start of the body being sent, not of the file: with a range from 400
    // and `bytes` 100, file bytes 400 to 499 go out.
    struct Script {
        Behaviour behaviour = Behaviour::serve;
        qint64 bytes = 0;
    };
    // `path` is as received, query and percent-encoding included; `range` is the header's value,
    // empty when the request had none.
    struct Request {
        QByteArray path;
        QByteArray range;
    };

    LoopbackHub()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Owned by the hub from here on and not deleted sooner, which keeps the socket
                // pointers in m_held and m_buffers valid.
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
            }
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }

    // Refuses every connection from now on, as a hub out of reach does.
    void stop() { m_server.close(); }

    // The port is the one the system picked, so read this while the hub listens: after stop() it
    // is 0.
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    void addFile(const QString &path, const QByteArray &content, bool largeFile)
    {
        m_files[path] = content;
        m_large[path] = largeFile;
    }
    // Replaces the real SHA-256 in the listing, for large files only. Storage still sends the true
    // content, so a wrong value here makes a download fail its checksum.
    void advertiseChecksum(const QString &path, const QString &sha256) { m_advertised[path] = sha256; }
    // Scripts queue per file, and each storage request for it uses up one, oldest first; once none
    // is left the file is served whole.
    void script(const QString &path, Script script) { m_scripts[path].append(script); }
    void sendHeld()
    {
        for (auto &held : m_held) {
            // Emptying `rest` makes a second call send nothing, while the entry stays in the list
            // for closeHeld() to hang up.
            held.socket->write(std::exchange(held.rest, QByteArray()));
            held.socket->flush();
        }
    }
    void closeHeld()
    {
        for (const auto &held : std::exchange(m_held, {}))
            held.socket->disconnectFromHost();
    }
    const QList<Request> &requests() const { return m_requests; }
    QList<Request> storageRequests() const
    {
        QList<Request> result;
        for (const Request &request : m_requests) {
            if (request.path.startsWith("/storage/"))
                result.append(request);
        }
        return result;
    }

private:
    void handle(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // A request may arrive in pieces; what came so far waits in the socket's buffer until the
        // blank line ends the headers.
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.clear();
        // Trimming removes the carriage return that splitting at newlines leaves. A malformed line
        // yields an empty path, which ends in the 404 below.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request{requestLine.value(1), {}};
        for (const QByteArray &line : lines.mid(1)) {
            if (line.toLower().startsWith("range:"))
                request.range = line.mid(6).trimmed();
        }
        m_requests.append(request);
        const QByteArray path = request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                                                 : request.path.indexOf('?'));
        // The model's name is not looked at: every listing shows all files, whatever repository is
        // asked for.
        if (path.startsWith("/api/models/")) {
            QJsonArray entries;
            for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
                QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                                  {QStringLiteral("path"), it.key()},
                                  {QStringLiteral("size"), double(it.value().size())},
                                  {QStringLiteral("oid"), gitBlob(it.value())}};
                if (m_large.value(it.key())) {
                    const QString sha = m_advertised.value(
                        it.key(), QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex()));
                    entry.insert(QStringLiteral("lfs"), QJsonObject{{QStringLiteral("oid"), sha},
                                                                    {QStringLiteral("size"), double(it.value().size())}});
                }
                entries.append(entry);
            }
            entries.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("directory")},
                                       {QStringLiteral("path"), QStringLiteral("sub")}});
            reply(socket, "200 OK", "Content-Type: application/json\r\n", QJsonDocument(entries).toJson());
            return;
        }
        const qsizetype resolve = path.indexOf("/resolve/main/");
        if (resolve >= 0) {
            // 14 is the length of "/resolve/main/", so "/a/b/resolve/main/sub/x.gguf" redirects to
            // "/storage/sub/x.gguf". The name stays percent-encoded, and an unknown file gets its
            // 404 only from storage.
            const QByteArray file = path.mid(resolve + 14);
            reply(socket, "302 Found", "Location: " + base().toString().toUtf8() + "/storage/" + file + "\r\n", {});
            return;
        }
        if (path.startsWith("/storage/")) {
            const QString file = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(9)));
            if (!m_files.contains(file)) {
                reply(socket, "404 Not Found", {}, {});
                return;
            }
            serve(socket, file, request.range);
            return;
        }
        reply(socket, "404 Not Found", {}, {});
    }

    void serve(QTcpSocket *socket, const QString &file, const QByteArray &range)
    {
        // Only the start of a range counts; the body runs to the file's end. For 1000 bytes,
        // "bytes=400-" gives a 600-byte body and "Content-Range: bytes 400-999/1000". A start of
        // 0, or one that is no number, gets the whole file with 200.
        const QByteArray content = m_files.value(file);
        qint64 offset = 0;
        if (range.startsWith("bytes="))
            offset = range.mid(6, range.indexOf('-') - 6).toLongLong();
        const QByteArray body = content.mid(offset);
        QByteArray headers = "ETag: \"etag-1\"\r\nAccept-Ranges: bytes\r\n";
        QByteArray status = "200 OK";
        if (offset > 0) {
            status = "206 Partial Content";
            headers += "Content-Range: bytes " + QByteArray::number(offset) + "-"
                       + QByteArray::number(content.size() - 1) + "/" + QByteArray::number(content.size()) + "\r\n";
        }
        const Script script = m_scripts[file].isEmpty() ? Script{} : m_scripts[file].takeFirst();
        if (script.behaviour == Behaviour::serve) {
            reply(socket, status, headers, body);
            return;
        }
        if (script.behaviour == Behaviour::holdAfter) {
            socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body.left(script.bytes));
            m_held.append(Held{socket, body.mid(script.bytes)});
            return;
        }
        // Promise the whole body, send part of it, then go silent or hang up.
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body.left(script.bytes));
        // Flushed first so that the partial body goes out ahead of the hang-up. stallAfter skips
        // this and leaves the connection open, so the client must give up by itself.
        if (script.behaviour == Behaviour::dropAfter) {
            socket->flush();
            socket->disconnectFromHost();
        }
    }

    static void reply(QTcpSocket *socket, const QByteArray &status, const QByteArray &headers, const QByteArray &body)
    {
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    // Git's blob id: SHA-1 over "blob ", the size, a zero byte and the content. The zero byte is
    // built separately because a string literal would end at it.
    static QString gitBlob(const QByteArray &content)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash("blob " + QByteArray::number(content.size()) + QByteArray(1, '\0') + content,
                                     QCryptographicHash::Sha1)
                .toHex());
    }

    struct Held {
        QTcpSocket *socket;
        QByteArray rest;
    };

    QTcpServer m_server;
    QList<Held> m_held;
    QMap<QString, QByteArray> m_files;
    QMap<QString, bool> m_large;
    QMap<QString, QString> m_advertised;
    QMap<QString, QList<Script>> m_scripts;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};

} // namespace sovri
