#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/ThreadResumer.h"
#include "intelligence/remote/OpenAICompatibleRuntimeError.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace sovri {

// One request on the wire. It enforces what the client promises about a reply: the status and the
// declared length are judged from the head before any body byte is read, the body is counted
// against the cap while it streams, a redirect is followed only to the same origin, and our own
// timers end a stalled or overlong exchange. Runs on the thread that made it, which must run a Qt
// event loop; the network manager must live on that thread too.
class ChatCompletionExchange {
public:
    struct Limits {
        std::chrono::milliseconds inactivity{60'000};  // longest wait for the head or more body
        std::chrono::milliseconds total{120'000};      // longest time for the whole exchange
        qint64 maximumResponseBytes = 0;
    };

    // The body of an accepted (2xx) reply. Throws OpenAICompatibleRuntimeError; a cancelled token
    // makes any failure `cancelled`, also one the timers had marked as a timeout.
    static QCoro::Task<QByteArray> run(QNetworkAccessManager& manager, QNetworkRequest request, QByteArray body,
                                       Limits limits, CancellationToken token);

    // The failure a status stands for; absent for 2xx.
    static std::optional<OpenAICompatibleRuntimeError::Kind> statusFailure(int status);

    // What a transport failure becomes when none of our own checks decided: a cancelled token
    // first, then the mark of our timers, then the network error's own kind.
    static OpenAICompatibleRuntimeError::Kind transportFailure(bool tokenCancelled, bool timedOut,
                                                               int networkError);

    ChatCompletionExchange(const ChatCompletionExchange&) = delete;
    ChatCompletionExchange& operator=(const ChatCompletionExchange&) = delete;
    ~ChatCompletionExchange();

private:
    ChatCompletionExchange(Limits limits, CancellationToken token);

    void start(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& body);
    void touch();
    bool examineHead();
    void readBody();
    void redirected(const QUrl& target);
    void finished();
    void fail(OpenAICompatibleRuntimeError::Kind kind);
    void complete();
    void abortReply();

    struct Awaiter {
        ChatCompletionExchange& exchange;
        bool await_ready() const noexcept { return exchange.m_done; }
        void await_suspend(std::coroutine_handle<> caller) { exchange.m_caller = caller; }
        void await_resume() const noexcept {}
    };

    const Limits m_limits;
    const CancellationToken m_token;
    QObject m_context;  // receiver of the reply's and the timers' signals, dropped with us
    QTimer m_inactivity;
    QTimer m_total;
    QNetworkReply* m_reply = nullptr;
    QUrl m_currentURL;  // the origin a redirect is judged against
    CancellationRegistration m_cancellation;
    ThreadResumer m_resumer;
    std::coroutine_handle<> m_caller;
    bool m_done = false;
    bool m_headAccepted = false;
    bool m_timedOut = false;
    std::optional<OpenAICompatibleRuntimeError::Kind> m_failure;
    QByteArray m_body;
};

}  // namespace sovri
