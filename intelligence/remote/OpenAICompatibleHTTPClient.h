#pragma once

#include "core/async/CancellationToken.h"
#include "intelligence/remote/OpenAICompatibleCompletion.h"
#include "intelligence/remote/OpenAICompatibleEndpoint.h"
#include "intelligence/remote/OpenAICompatibleMessage.h"

#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace sovri {

// Sends one non-streaming chat-completions request to an OpenAI-compatible service and decodes
// the reply. Every client has its own network manager: no cache, a cookie jar that refuses every
// cookie, no stored credentials, the desktop's proxy over HTTPS only, redirects only within the
// same origin. The key travels
// only in the Authorization header; nothing is logged. Every failure is an
// OpenAICompatibleRuntimeError.
//
// A client is immutable and serves any number of calls from the thread that made it, which must
// run a Qt event loop; calls interleave only while they wait for the network.
class OpenAICompatibleHTTPClient {
public:
    // Throws, in this order: missingCredential for a key that is empty once trimmed,
    // invalidRequest for a blank model, invalidEndpoint or insecureEndpoint for a base address
    // that the endpoint policy refuses.
    OpenAICompatibleHTTPClient(OpenAICompatibleEndpoint endpoint, const QString& apiKey);
    ~OpenAICompatibleHTTPClient();
    OpenAICompatibleHTTPClient(const OpenAICompatibleHTTPClient&) = delete;
    OpenAICompatibleHTTPClient& operator=(const OpenAICompatibleHTTPClient&) = delete;

    const OpenAICompatibleEndpoint& endpoint() const { return m_endpoint; }

    // One request; nothing is retried. `maxTokens` below 1 or no messages: invalidRequest before
    // any traffic.
    QCoro::Task<OpenAICompatibleCompletion> complete(QList<OpenAICompatibleMessage> messages, qint64 maxTokens,
                                                     CancellationToken token = CancellationToken::none()) const;

    struct ConnectionProbe {
        std::chrono::nanoseconds elapsed{0};  // of the whole complete() call
        OpenAICompatibleCompletion completion;
    };
    // The fixed probe "Reply exactly OK" with 8 tokens, timed by a clock that keeps counting while
    // the computer sleeps. Any non-empty reply succeeds; errors pass through unchanged.
    QCoro::Task<ConnectionProbe> test(CancellationToken token = CancellationToken::none()) const;

    // The chat-completions address for a base address: used as it is when its last two path
    // pieces already are "chat" and "completions" (any case), else with "chat/completions" joined
    // to its path. Throws invalidEndpoint or insecureEndpoint.
    static QUrl buildChatCompletionsURL(const QString& baseURL);

    // The completion in a reply body; the fallback names the model of a reply that names none.
    // Throws invalidResponse or emptyResponse.
    static OpenAICompatibleCompletion decodeCompletion(const QByteArray& body, const QString& fallbackModelIdentifier);

private:
    QNetworkRequest makeChatCompletionRequest() const;

    OpenAICompatibleEndpoint m_endpoint;
    QString m_apiKey;  // trimmed
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

}  // namespace sovri
