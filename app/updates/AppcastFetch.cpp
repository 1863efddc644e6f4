/*
 * Downloads one document over HTTP into memory under a size limit, a deadline and a redirect rule.
 * The constructor sends the request and connects the reply's signals to the handlers; the head is
 * judged before body bytes are kept, and the handlers do nothing more once m_done is set. Failures
 * go through fail(), while success goes from replyFinished() straight to complete(), which stops
 * the timer, lets go of the reply and emits finished.
 */
#include "app/updates/AppcastFetch.h"

#include "intelligence/network/StatelessRequest.h"
#include "intelligence/remote/SameOriginRedirectPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <limits>
#include <utility>

namespace sovri {

namespace {

using Kind = AppUpdateCheckError::Kind;

constexpr int kMaximumRedirects = 5;
// The reply's own buffer: the transport stops reading from the socket beyond it until we read.
constexpr qint64 kBufferLimit = 64 * 1024;

}  // namespace

AppcastFetch::AppcastFetch(QNetworkAccessManager& manager, const QUrl& url, Limits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_currentURL(url)
{
    QNetworkRequest request = statelessRequest(url);
    request.setMaximumRedirectsAllowed(kMaximumRedirects);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    request.setRawHeader("Cache-Control", "no-cache");

    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    // A timeout of 0 or less becomes 1 ms, and one beyond int's range becomes its maximum, so the
    // narrowing cast cannot wrap.
    m_deadline.setInterval(int(std::clamp<qint64>(m_limits.timeout.count(), 1, std::numeric_limits<int>::max())));
    connect(&m_deadline, &QTimer::timeout, this, [this] { fail(AppUpdateCheckError(Kind::timedOut)); });

    m_reply = manager.get(request);
    // The extra byte lets an oversized reply show itself: a 1000-byte limit gives a buffer of
    // 1001. It also keeps a limit of 0 from giving size 0, which Qt takes as unlimited.
    m_reply->setReadBufferSize(std::min(m_limits.maximumBytes, kBufferLimit) + 1);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { examineHead(); });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { readBody(); });
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) { redirected(target); });
    connect(m_reply, &QNetworkReply::finished, this, [this] { replyFinished(); });
    m_deadline.start();
}

AppcastFetch::~AppcastFetch()
{
    // Null once complete() has run. Otherwise the disconnect must precede abort(), whose signals
    // would call into an object being destroyed.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

// True once the head is accepted. A redirect's head is left to the redirect decision.
bool AppcastFetch::examineHead()
{
    if (m_done || m_headAccepted)
        return m_headAccepted;
    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        return false;
    const int status = statusAttribute.toInt();
    if (status >= 300 && status <= 399)
        return false;
    if (status < 200 || status > 299) {
        fail(AppUpdateCheckError(Kind::httpStatus, status));
        return false;
    }
    // Refuses early on the declared length; a missing or understated one is caught by the count in
    // readBody().
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > m_limits.maximumBytes) {
        fail(AppUpdateCheckError(Kind::tooLarge));
        return false;
    }
    m_headAccepted = true;
    return true;
}

void AppcastFetch::readBody()
{
    // A refused head has already cleared m_reply through complete(), so the loop below must not be
    // reached.
    if (m_done || !examineHead())
        return;
    while (m_reply->bytesAvailable() > 0) {
        // With a limit of 100 and 90 bytes held, room is 10 and up to 11 are read; the 11th makes
        // 101 and fails.
        const qint64 room = m_limits.maximumBytes - m_body.size();
        // One byte past the limit is enough to know the reply is too large.
        const QByteArray chunk = m_reply->read(std::min(m_reply->bytesAvailable(), room + 1));
        if (chunk.isEmpty())
            break;
        m_body.append(chunk);
        if (m_body.size() > m_limits.maximumBytes) {
            fail(AppUpdateCheckError(Kind::tooLarge));
            return;
        }
    }
}

void AppcastFetch::redirected(const QUrl& target)
{
    if (m_done)
        return;
    if (!SameOriginRedirectPolicy::allowsRedirect(m_currentURL, target)) {
        fail(AppUpdateCheckError(Kind::redirectRefused));
        return;
    }
    // Relative targets are resolved against the current address, and the next hop is judged from
    // this one, not from the first URL.
    m_currentURL = m_currentURL.resolved(target);
    emit m_reply->redirectAllowed();
}

void AppcastFetch::replyFinished()
{
    if (m_done)
        return;
    // A redirect still pending at the end is one past the allowed number, or one without a target.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status <= 399) {
        fail(AppUpdateCheckError(Kind::redirectRefused));
        return;
    }
    // Takes what is still buffered before the outcome is decided; either call may itself fail,
    // hence the second look at m_done.
    if (examineHead())
        readBody();
    if (m_done)
        return;
    if (!m_headAccepted || m_reply->error() != QNetworkReply::NoError) {
        fail(AppUpdateCheckError(m_reply->error() == QNetworkReply::TimeoutError ? Kind::timedOut : Kind::network));
        return;
    }
    complete();
}

void AppcastFetch::fail(AppUpdateCheckError error)
{
    if (m_done)
        return;
    m_error = error;
    m_body.clear();
    complete();
}

void AppcastFetch::complete()
{
    m_done = true;
    m_deadline.stop();
    // The reply is also the context of the queued call, so the call is dropped if the reply is
    // destroyed first.
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        disconnect(reply, nullptr, this, nullptr);
        // Queued: aborting inside one of the reply's own signals makes it report a second error.
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }
    emit finished();
}

}  // namespace sovri
