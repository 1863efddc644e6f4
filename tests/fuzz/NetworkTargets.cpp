// What the network clients read from servers they do not control, and the address rule that
// decides where the API key may go.

#include "FuzzTarget.h"

#include "core/model/ai/RemoteProviderEndpointPolicy.h"
#include "core/text/UnicodeText.h"
#include "intelligence/hub/ModelHubClient.h"
#include "intelligence/hub/ModelHubError.h"
#include "intelligence/remote/ChatCompletionExchange.h"
#include "intelligence/remote/ChatCompletionResponse.h"
#include "intelligence/remote/OpenAICompatibleHTTPClient.h"
#include "tests/support/Settle.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using namespace sovri;

namespace {

// Shared by the target that decodes the input directly and the one that receives it over HTTP, so
// both hold a completion to the same rules. A body refused with OpenAICompatibleRuntimeError
// passes.
void checkCompletion(const QByteArray& body)
{
    OpenAICompatibleCompletion completion;
    try {
        completion = OpenAICompatibleHTTPClient::decodeCompletion(body, QStringLiteral("fallback-model"));
    } catch (const OpenAICompatibleRuntimeError&) {
        return;
    }
    // Blank text must be refused rather than returned, and a reply of " hi " must come back as
    // "hi".
    SOVRI_FUZZ_CHECK(!completion.text.isEmpty() && UnicodeText::trimmed(completion.text) == completion.text);
    if (completion.tokens) {
        const AITokenUsage& tokens = *completion.tokens;
        SOVRI_FUZZ_CHECK(tokens.inputTokens >= 0 && tokens.outputTokens >= 0);
        // Cached tokens are a part of the input tokens: 12 cached out of 10 would break this.
        SOVRI_FUZZ_CHECK(tokens.cachedInputTokens >= 0 && tokens.cachedInputTokens <= tokens.inputTokens);
    }
}

// A loopback server that answers every request with the same raw bytes and then hangs up.
class RawHTTPServer {
public:
    RawHTTPServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A request may arrive in several pieces; this buffer gathers them and lives as
                // long as the handler that captures it.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (isComplete(*request)) {
                        socket->write(m_response);
                        // Closing waits until the buffered response has been written. With an
                        // empty response the client just sees the connection end.
                        socket->disconnectFromHost();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    void setResponse(QByteArray response) { m_response = std::move(response); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(m_server.serverPort())); }

private:
    // Answered only once the whole request is in, so that hanging up never cuts the upload.
    static bool isComplete(const QByteArray& request)
    {
        // The blank line ends the head. With it at offset 100 and a Content-Length of 2, the
        // request is complete at 100 + 4 + 2 = 106 bytes; without that header the length stays 0
        // and the head alone is enough.
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        qint64 length = 0;
        for (const QByteArray& line : request.left(headEnd).split('\n')) {
            if (line.trimmed().toLower().startsWith("content-length:"))
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        return request.size() >= headEnd + 4 + length;
    }

    QTcpServer m_server;
    QByteArray m_response;
};

// The status of a response's first line, when it is one.
std::optional<int> firstStatus(const QByteArray& response)
{
    // In "HTTP/1.1 200 OK" the space is at index 8 and the digits at 9 to 11, hence at least 12
    // bytes.
    if (!response.startsWith("HTTP/1.") || response.size() < 12 || response.at(8) != ' ')
        return std::nullopt;
    bool ok = false;
    const int status = response.mid(9, 3).toInt(&ok);
    return ok ? std::optional<int>(status) : std::nullopt;
}

}  // namespace

// The first decoder's value is dropped: the point is that it fails with DecodingError or not at
// all. The same body then goes through the client's decoder, whatever the first one did.
SOVRI_FUZZ_TARGET(chat_completion_response)
{
    const QByteArray body = input.toByteArray();
    try {
        ChatCompletionResponse::decode(body);
    } catch (const json::DecodingError&) {
    }
    checkCompletion(body);
}

SOVRI_FUZZ_TARGET(http_client)
{
    // The first byte picks the response cap; the rest is the server's whole answer.
    if (input.isEmpty())
        return;
    static constexpr qint64 caps[] = {1, 16, 100, 1000, 65536, 2 * 1024 * 1024};
    // The modulo keeps the index in range: with six caps, a first byte of 7 picks index 1, a cap
    // of 16 bytes.
    const qint64 cap = caps[quint8(input.front()) % std::size(caps)];
    const QByteArray response = input.sliced(1).toByteArray();

    // Built at the first input that gets here, when the driver has already created the
    // QCoreApplication, and then kept, so that later inputs reuse the port.
    static RawHTTPServer server;
    server.setResponse(response);
    // One manager, as the client keeps one; no connection outlives its input.
    static QNetworkAccessManager manager;
    // A proxy set on the machine must not come between the client and the loopback server.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(server.url());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Connection", "close");
    ChatCompletionExchange::Limits limits;
    // These limits bound how long one input can hold up the run.
    limits.inactivity = std::chrono::milliseconds(2000);
    limits.total = std::chrono::milliseconds(4000);
    limits.maximumResponseBytes = cap;

    QByteArray body;
    try {
        body = awaitTask(ChatCompletionExchange::run(manager, request, "{}", limits, CancellationToken::none()));
    } catch (const OpenAICompatibleRuntimeError&) {
        // Objects released with deleteLater wait for an event loop to free them, and the fuzzer
        // does not return to one between inputs. Both ways out flush them here, or they would pile
        // up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SOVRI_FUZZ_CHECK(body.size() <= cap);
    const std::optional<int> status = firstStatus(response);
    // Getting a body back means the exchange succeeded, so a first line with a status from 300 to
    // 599, such as 404, must have thrown instead. A first line that gives no status is not judged.
    SOVRI_FUZZ_CHECK(!status || *status < 300 || *status > 599);
    checkCompletion(body);
}

SOVRI_FUZZ_TARGET(hub_listing)
{
    QList<ModelHubFile> files;
    try {
        files = ModelHubClient::parseFileListing(input.toByteArray());
    } catch (const ModelHubError&) {
        return;
    }
    static const ModelHubClient client(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("/nonexistent/cache"));
    // The paths come from the listing itself, so each one the parser lets through must also be one
    // the client can place in its cache.
    for (const ModelHubFile& file : std::as_const(files)) {
        SOVRI_FUZZ_CHECK(file.size >= 0);
        SOVRI_FUZZ_CHECK(!client.localPath(QStringLiteral("org/model"), file.path).isEmpty());
    }
}

SOVRI_FUZZ_TARGET(endpoint_policy)
{
    using namespace RemoteProviderEndpointPolicy;
    const QString typed = fuzz::utf8Text(input);
    const RemoteProviderEndpointValidation verdict = validate(typed);
    const std::optional<QString> origin = credentialOrigin(typed);
    // The two functions must agree: an origin exists exactly when the address is valid.
    SOVRI_FUZZ_CHECK((verdict == RemoteProviderEndpointValidation::valid) == origin.has_value());
    if (origin) {
        // An origin must be a valid address in its own right and its own origin, so taking it
        // twice changes nothing.
        SOVRI_FUZZ_CHECK(validate(*origin) == RemoteProviderEndpointValidation::valid);
        SOVRI_FUZZ_CHECK(credentialOrigin(*origin) == origin);
    }
    (void)isLoopbackHost(typed);
    if (verdict != RemoteProviderEndpointValidation::valid)
        return;
    // What the request is sent to: plain HTTP must still reach this machine once Qt has parsed it.
    QUrl url;
    try {
        url = OpenAICompatibleHTTPClient::buildChatCompletionsURL(typed);
    } catch (const OpenAICompatibleRuntimeError&) {
        return;
    }
    if (url.scheme() == QLatin1String("http"))
        SOVRI_FUZZ_CHECK(url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
}
