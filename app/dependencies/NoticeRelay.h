#pragma once

#include <QObject>
#include <QString>

namespace sovri {

// Notices a service raises while it carries on (the preferences repository that could not reach
// the keyring), handed to the session, which shows each as its banner. Services post from any
// thread; the session's connection receives on the user-interface thread.
class NoticeRelay final : public QObject {
    Q_OBJECT

public:
    // Any thread.
    void post(const QString& notice) { emit posted(notice); }

signals:
    void posted(const QString& notice);
};

}  // namespace sovri
