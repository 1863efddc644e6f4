#pragma once

#include "app/updates/AppUpdateCheckError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace sovri {

// One download of the update feed: a GET that keeps no cache or cookie, follows a redirect only
// on the feed's own origin, and ends with a failure once the reply passes its size or the
// exchange its time. `finished` comes once, on the thread that started it; then either `body()`
// holds the whole reply or `error()` says why not.
class AppcastFetch final : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maximumBytes = 1024 * 1024;
        std::chrono::milliseconds timeout{30'000};  // for the whole exchange, redirects included
    };

    AppcastFetch(QNetworkAccessManager& manager, const QUrl& url, Limits limits, QObject* parent = nullptr);
    ~AppcastFetch() override;

    const QByteArray& body() const { return m_body; }
    const std::optional<AppUpdateCheckError>& error() const { return m_error; }

signals:
    void finished();

private:
    bool examineHead();
    void readBody();
    void redirected(const QUrl& target);
    void replyFinished();
    void fail(AppUpdateCheckError error);
    void complete();

    const Limits m_limits;
    QPointer<QNetworkReply> m_reply;
    QUrl m_currentURL;
    QTimer m_deadline;
    QByteArray m_body;
    std::optional<AppUpdateCheckError> m_error;
    bool m_headAccepted = false;
    bool m_done = false;
};

}  // namespace sovri
