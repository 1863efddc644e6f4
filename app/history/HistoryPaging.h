#pragma once

#include "app/history/HistoryEntriesFollower.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;

// The history list's automatic next page: while the list's footer is near the visible area, each
// change of the trigger (the loaded list's last entry, whether more follow, the list revision, the
// loading state) runs one check, which asks the session for the next page at most once per last
// entry and revision. Also the arrow keys' step. User-interface thread only.
class HistoryPaging : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    // Set by the list: the footer lies within the visible area or one screen below it.
    Q_PROPERTY(bool footerInView READ footerInView WRITE setFooterInView NOTIFY footerInViewChanged)

public:
    struct AutoRequest {
        QUuid tailID;
        quint64 listRevision = 0;
        friend bool operator==(const AutoRequest&, const AutoRequest&) = default;
    };

    explicit HistoryPaging(QObject* parent = nullptr);

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    void setSession(AppSession* session);
    bool footerInView() const { return m_footerInView; }
    void setFooterInView(bool value);
    const std::optional<AutoRequest>& lastAutoRequest() const { return m_lastAutoRequest; }

    // Asks for the next page unless none follows, one loads, nothing is loaded or this last entry
    // and revision were asked for already (remembered before the request starts).
    Q_INVOKABLE void check();
    // The row an arrow key selects among `count` rows from `current` (-1: none shown selected):
    // without one, down gives the first and up the last; clamped at the ends. -1 when there are
    // no rows and the key passes on.
    Q_INVOKABLE static int step(int count, int current, int delta);

signals:
    void sessionChanged();
    void footerInViewChanged();

private:
    void triggerChanged();

    QPointer<AppSession> m_session;
    bool m_footerInView = false;
    std::optional<AutoRequest> m_lastAutoRequest;
    HistoryEntriesFollower m_follower;
};

}  // namespace sovri
