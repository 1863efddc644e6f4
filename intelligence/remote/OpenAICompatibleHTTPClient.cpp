/*
 * Asks a service for one completion and returns its trimmed text with the model and token counts.
 * The constructor checks key, model and address and configures the network manager that all calls
 * of this client share. complete() builds the request and body, lets ChatCompletionExchange::run
 * carry them, and hands the returned bytes to decodeCompletion(). test() is the same path with a
 * fixed prompt and a clock around it. Constructor and requests derive the address through
 * buildChatCompletionsURL(), so both apply the same endpoint rule.
 */
#include "intelligence/remote/OpenAICompatibleHTTPClient.h"

#include "core/model/Json.h"
#include "core/model/ai/RemoteProviderEndpointPolicy.h"
#include "core/text/UnicodeText.h"
#include "intelligence/network/StatelessRequest.h"
#include "intelligence/network/SystemProxyFactory.h"
#include "intelligence/remote/ChatCompletionExchange.h"
#include "intelligence/remote/ChatCompletionRequestBody.h"
#include "intelligence/remote/ChatCompletionResponse.h"
#include "intelligence/remote/OpenAICompatibleRuntimeError.h"
#include "intelligence/remote/RefusingCookieJar.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace sovri {

namespace {

using Kind = OpenAICompatibleRuntimeError::Kind;

// CLOCK_BOOTTIME: monotonic, and it keeps counting while the computer sleeps.
std::chrono::nanoseconds bootTime()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Whole milliseconds from a setting in seconds: 1.5 gives 1500. The cap at 1e9 comes before the
// multiplication, so a huge setting ends at 1e12, which fits qint64. Positive infinity gives the
// largest int, while NaN fails the comparison and gives 1000. A negative value such as -5 passes
// as -5000; complete() raises it to its minimum.
std::chrono::milliseconds seconds(double value)
{
    if (!std::isfinite(value))
        return std::chrono::milliseconds(value > 0 ? std::numeric_limits<int>::max() : 1000);
    return std::chrono::milliseconds(qint64(std::min(value, 1e9) * 1000));
}

}  // namespace

OpenAICompatibleHTTPClient::OpenAICompatibleHTTPClient(OpenAICompatibleEndpoint endpoint, const QString& apiKey)
    : m_endpoint(std::move(endpoint)), m_apiKey(UnicodeText::trimmed(apiKey))
{
    if (m_apiKey.isEmpty())
        throw OpenAICompatibleRuntimeError(Kind::missingCredential);
    if (UnicodeText::trimmed(m_endpoint.modelIdentifier).isEmpty())
        throw OpenAICompatibleRuntimeError(Kind::invalidRequest);
    // Called for its exceptions alone, so that a refused address fails at construction and not at
    // the first request. It follows the key and model checks to keep the promised order of errors.
    buildChatCompletionsURL(m_endpoint.baseURL);

    m_manager = std::make_unique<QNetworkAccessManager>();
    // No cache is set, and the jar refuses every cookie.
    m_manager->setCookieJar(new RefusingCookieJar(m_manager.get()));
    // Over HTTPS the desktop's proxy, which sees only a tunnel to the configured host; plain HTTP
    // (this machine only, by the endpoint rule) always goes direct, so the key never crosses a
    // proxy in the clear.
    if (buildChatCompletionsURL(m_endpoint.baseURL).scheme() == QLatin1String("https"))
        m_manager->setProxyFactory(new SystemProxyFactory);
    else
        m_manager->setProxy(QNetworkProxy::NoProxy);
    // Under this policy Qt announces a redirect and waits; it goes on only after
    // redirectAllowed(), which ChatCompletionExchange::redirected() emits once the origin has been
    // checked.
    m_manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    // Strict transport security would make the manager remember hosts between requests and rewrite
    // http addresses to https.
    m_manager->setStrictTransportSecurityEnabled(false);
    // Nobody answers authenticationRequired, so no credentials are ever supplied or kept.
}

// Defined here because unique_ptr needs the complete QNetworkAccessManager to delete it, and the
// header only declares that class.
OpenAICompatibleHTTPClient::~OpenAICompatibleHTTPClient() = default;

QUrl OpenAICompatibleHTTPClient::buildChatCompletionsURL(const QString& baseURL)
{
    switch (RemoteProviderEndpointPolicy::validate(baseURL)) {
    case RemoteProviderEndpointValidation::valid: break;
    case RemoteProviderEndpointValidation::invalid: throw OpenAICompatibleRuntimeError(Kind::invalidEndpoint);
    case RemoteProviderEndpointValidation::insecure: throw OpenAICompatibleRuntimeError(Kind::insecureEndpoint);
    }
    QUrl url(UnicodeText::trimmed(baseURL), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw OpenAICompatibleRuntimeError(Kind::invalidEndpoint);

    // Only this copy is decoded, stripped of empty pieces and lower-cased. For
    // "/v1/Chat/Completions/" it ends as "chat", "completions", and the address is returned with
    // its own case and trailing slash.
    QStringList pieces = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() > 2)
        pieces = pieces.mid(pieces.size() - 2);
    for (QString& piece : pieces)
        piece = piece.toLower();
    if (pieces == QStringList{QStringLiteral("chat"), QStringLiteral("completions")})
        return url;

    // Joined by path: resolving "chat/completions" against the base would drop its last piece.
    QString path = url.path(QUrl::FullyEncoded);
    // "/v1" becomes "/v1/chat/completions", and an empty path "/chat/completions".
    if (!path.endsWith(u'/'))
        path += u'/';
    // The path was read encoded, so it must be parsed as encoded: the default DecodedMode would
    // turn the "%" of "%20" into "%25".
    url.setPath(path + QStringLiteral("chat/completions"), QUrl::TolerantMode);
    return url;
}

QNetworkRequest OpenAICompatibleHTTPClient::makeChatCompletionRequest() const
{
    QNetworkRequest request = statelessRequest(buildChatCompletionsURL(m_endpoint.baseURL));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    request.setRawHeader("Cache-Control", "no-store");
    request.setRawHeader("Pragma", "no-cache");
    return request;
}

QCoro::Task<OpenAICompatibleCompletion> OpenAICompatibleHTTPClient::complete(QList<OpenAICompatibleMessage> messages,
                                                                             qint64 maxTokens,
                                                                             CancellationToken token) const
{
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call
    // itself.
    if (messages.isEmpty() || maxTokens < 1)
        throw OpenAICompatibleRuntimeError(Kind::invalidRequest);
    const QNetworkRequest request = makeChatCompletionRequest();
    const QByteArray body = ChatCompletionRequestBody::make(m_endpoint, std::move(messages), maxTokens).encoded();

    // At least one second without progress is allowed, and the total is never shorter than that
    // wait: settings of 0.2 and 0.5 both become 1000 ms, and 90 with 30 gives 90 s for both.
    const std::chrono::milliseconds inactivity = std::max(seconds(m_endpoint.requestTimeout), std::chrono::milliseconds(1000));
    ChatCompletionExchange::Limits limits;
    limits.inactivity = inactivity;
    limits.total = std::max(seconds(m_endpoint.resourceTimeout), inactivity);
    limits.maximumResponseBytes = m_endpoint.maximumResponseBytes;

    // The exchange borrows the manager, and m_endpoint is read again after resuming, so the client
    // must outlive the task.
    auto exchange = ChatCompletionExchange::run(*m_manager, request, body, limits, token);
    const QByteArray reply = co_await std::move(exchange);
    co_return decodeCompletion(reply, m_endpoint.modelIdentifier);
}

QCoro::Task<OpenAICompatibleHTTPClient::ConnectionProbe> OpenAICompatibleHTTPClient::test(CancellationToken token) const
{
    const std::chrono::nanoseconds start = bootTime();
    QList<OpenAICompatibleMessage> probe{{OpenAICompatibleMessage::Role::user, QStringLiteral("Reply exactly OK")}};
    auto call = complete(std::move(probe), 8, std::move(token));
    OpenAICompatibleCompletion completion = co_await std::move(call);
    ConnectionProbe result;
    // Reached only on success; a failure leaves at the co_await above and carries no time.
    result.elapsed = bootTime() - start;
    result.completion = std::move(completion);
    co_return result;
}

OpenAICompatibleCompletion OpenAICompatibleHTTPClient::decodeCompletion(const QByteArray& body,
                                                                       const QString& fallbackModelIdentifier)
{
    ChatCompletionResponse response;
    try {
        response = ChatCompletionResponse::decode(body);
    } catch (const json::DecodingError&) {
        // The path and message of the decoding error are dropped here; callers learn only the
        // kind.
        throw OpenAICompatibleRuntimeError(Kind::invalidResponse);
    }
    if (response.choices.isEmpty())
        throw OpenAICompatibleRuntimeError(Kind::emptyResponse);
    const ChatCompletionResponse::Choice& choice = response.choices.constFirst();

    OpenAICompatibleCompletion completion;
    completion.text = UnicodeText::trimmed(choice.content.text());
    // Whitespace alone counts as empty. This comes before the finish reason is looked at, so a
    // reply cut off before any text is an emptyResponse, not a truncated completion.
    if (completion.text.isEmpty())
        throw OpenAICompatibleRuntimeError(Kind::emptyResponse);
    completion.modelIdentifier = response.model.value_or(fallbackModelIdentifier);
    // A cached count alone yields no usage. Negative counts become 0, and cached tokens are held
    // within the input: 100 prompt tokens with 120 cached give 100 cached, and a missing prompt
    // count with 50 cached gives 0.
    if (response.usage && (response.usage->promptTokens || response.usage->completionTokens)) {
        const ChatCompletionResponse::Usage& usage = *response.usage;
        const qint64 input = std::max<qint64>(usage.promptTokens.value_or(0), 0);
        const qint64 cached = usage.cachedTokens ? std::clamp<qint64>(*usage.cachedTokens, 0, input) : 0;
        completion.tokens = AITokenUsage(input, std::max<qint64>(usage.completionTokens.value_or(0), 0), cached);
    }
    // An absent finish reason compares unequal, so such a reply counts as complete.
    completion.truncated = choice.finishReason == QStringLiteral("length");
    return completion;
}

}  // namespace sovri
