#include "intelligence/remote/ChatCompletionExchange.h"

#include "intelligence/remote/SameOriginRedirectPolicy.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <limits>
#include <memory>

namespace sovri {

namespace {

using Kind = OpenAICompatibleRuntimeError::Kind;

// The reply's own buffer: the transport stops reading from the socket beyond it until we read.
constexpr qint64 kBufferLimit = 64 * 1024;

int timerInterval(std::chrono::milliseconds duration)
{
    return int(std::clamp<qint64>(duration.count(), 1, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<Kind> ChatCompletionExchange::statusFailure(int status)
{
    if (status >= 200 && status <= 299)
        return std::nullopt;
    if (status >= 300 && status <= 399)
        return Kind::redirectBlocked;
    switch (status) {
    case 400:
    case 409:
    case 422: return Kind::invalidRequest;
    case 401:
    case 403: return Kind::authenticationFailed;
    case 402: return Kind::paymentRequired;
    case 404: return Kind::modelUnavailable;
    case 408:
    case 504: return Kind::timedOut;
    case 429: return Kind::rateLimited;
    default: break;
    }
    if (status >= 500 && status <= 599)
        return Kind::serviceUnavailable;
    return Kind::invalidResponse;
}

Kind ChatCompletionExchange::transportFailure(bool tokenCancelled, bool timedOut, int networkError)
{
    if (tokenCancelled)
        return Kind::cancelled;
    if (timedOut)
        return Kind::timedOut;
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::OperationCanceledError: return Kind::cancelled;
    case QNetworkReply::TimeoutError: return Kind::timedOut;
    default: return Kind::networkUnavailable;
    }
}

QCoro::Task<QByteArray> ChatCompletionExchange::run(QNetworkAccessManager& manager, QNetworkRequest request,
                                                    QByteArray body, Limits limits, CancellationToken token)
{
    if (token.isCancelled())
        throw OpenAICompatibleRuntimeError(Kind::cancelled);
    std::unique_ptr<ChatCompletionExchange> exchange(new ChatCompletionExchange(limits, token));
    exchange->start(manager, request, body);
    co_await Awaiter{*exchange};
    if (exchange->m_failure) {
        // A cancellation that arrived while the failure was on its way still wins.
        throw OpenAICompatibleRuntimeError(token.isCancelled() ? Kind::cancelled : *exchange->m_failure);
    }
    co_return std::move(exchange->m_body);
}

ChatCompletionExchange::ChatCompletionExchange(Limits limits, CancellationToken token)
    : m_limits(limits), m_token(std::move(token))
{
}

ChatCompletionExchange::~ChatCompletionExchange()
{
    // First: waits for a cancellation callback running on another thread.
    m_cancellation.reset();
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, &m_context, nullptr);
        abortReply();
        delete m_reply;
    }
}

void ChatCompletionExchange::start(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                   const QByteArray& body)
{
    // Precise: a coarse timer may fire late enough to reorder a timeout and a cancellation.
    m_inactivity.setTimerType(Qt::PreciseTimer);
    m_total.setTimerType(Qt::PreciseTimer);
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(timerInterval(m_limits.inactivity));
    m_total.setSingleShot(true);
    m_total.setInterval(timerInterval(std::max(m_limits.total, m_limits.inactivity)));
    const auto timeOut = [this] {
        // Marked before the abort, so that the abort does not read as a cancellation.
        m_timedOut = true;
        fail(Kind::timedOut);
    };
    QObject::connect(&m_inactivity, &QTimer::timeout, &m_context, timeOut);
    QObject::connect(&m_total, &QTimer::timeout, &m_context, timeOut);

    m_currentURL = request.url();
    m_reply = manager.post(request, body);
    m_reply->setReadBufferSize(std::min(m_limits.maximumResponseBytes, kBufferLimit) + 1);
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_context, [this] {
        touch();
        examineHead();
    });
    QObject::connect(m_reply, &QNetworkReply::readyRead, &m_context, [this] {
        touch();
        readBody();
    });
    QObject::connect(m_reply, &QNetworkReply::uploadProgress, &m_context, [this] { touch(); });
    QObject::connect(m_reply, &QNetworkReply::redirected, &m_context, [this](const QUrl& target) {
        touch();
        redirected(target);
    });
    QObject::connect(m_reply, &QNetworkReply::finished, &m_context, [this] { finished(); });

    m_inactivity.start();
    m_total.start();
    // The callback may run on any thread; the abort happens on ours.
    m_cancellation = m_token.onCancel([this] {
        QMetaObject::invokeMethod(&m_context, [this] { fail(Kind::cancelled); }, Qt::QueuedConnection);
    });
}

void ChatCompletionExchange::touch()
{
    if (!m_done)
        m_inactivity.start();
}

// True once the head is accepted. A redirect head is left to the redirect decision.
bool ChatCompletionExchange::examineHead()
{
    if (m_done || m_headAccepted)
        return m_headAccepted;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return false;
    const int status = statusAttribute.toInt();
    if (status >= 300 && status <= 399)
        return false;
    if (const std::optional<Kind> failure = statusFailure(status)) {
        fail(*failure);
        return false;
    }
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() >= 1 && declared.toLongLong() > m_limits.maximumResponseBytes) {
        fail(Kind::responseTooLarge);
        return false;
    }
    m_headAccepted = true;
    m_body.reserve(std::min(m_limits.maximumResponseBytes, kBufferLimit));
    return true;
}

void ChatCompletionExchange::readBody()
{
    if (m_done || !examineHead())
        return;
    while (m_reply->bytesAvailable() > 0) {
        if (m_token.isCancelled()) {
            fail(Kind::cancelled);
            return;
        }
        const qint64 room = m_limits.maximumResponseBytes - m_body.size();
        if (room <= 0) {
            fail(Kind::responseTooLarge);
            return;
        }
        const QByteArray chunk = m_reply->read(std::min(m_reply->bytesAvailable(), room));
        if (chunk.isEmpty())
            break;
        m_body.append(chunk);
    }
}

void ChatCompletionExchange::redirected(const QUrl& target)
{
    if (m_done)
        return;
    // The reply already names the proposed address here, so the origin is the one we keep.
    if (!SameOriginRedirectPolicy::allowsRedirect(m_currentURL, target)) {
        fail(Kind::redirectBlocked);
        return;
    }
    m_currentURL = m_currentURL.resolved(target);
    m_headAccepted = false;
    m_body.clear();
    emit m_reply->redirectAllowed();
}

void ChatCompletionExchange::finished()
{
    if (m_done)
        return;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttribute.isValid()) {
        const int status = statusAttribute.toInt();
        if (status >= 300 && status <= 399) {
            // A redirect that was not followed, for whatever reason, ends here.
            fail(Kind::redirectBlocked);
            return;
        }
        if (!examineHead())
            return;  // failed by the status or the declared length
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(transportFailure(m_token.isCancelled(), m_timedOut, m_reply->error()));
        return;
    }
    if (!statusAttribute.isValid()) {
        fail(Kind::invalidResponse);
        return;
    }
    readBody();
    if (!m_done)
        complete();
}

void ChatCompletionExchange::fail(Kind kind)
{
    if (m_done)
        return;
    m_failure = kind;
    m_body.clear();
    complete();
    // Disconnected first: the abort's own signals are of no interest any more. Aborted from the
    // event loop, never inside one of the reply's own signals, where Qt is still at work on it.
    QObject::disconnect(m_reply, nullptr, &m_context, nullptr);
    QMetaObject::invokeMethod(&m_context, [this] { abortReply(); }, Qt::QueuedConnection);
}

void ChatCompletionExchange::abortReply()
{
    // A reply that already carries an error (an error status) is ending by itself, and Qt
    // refuses a second error on it.
    if (m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
        m_reply->abort();
}

void ChatCompletionExchange::complete()
{
    m_done = true;
    m_inactivity.stop();
    m_total.stop();
    if (m_caller)
        m_resumer.resume(std::exchange(m_caller, nullptr));
}

}  // namespace sovri
