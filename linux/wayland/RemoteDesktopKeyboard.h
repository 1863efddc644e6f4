#pragma once

#include "linux/input/KeystrokePosting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace sovri {

class RemoteDesktopAttempt;
class RemoteDesktopRequest;

// The paste keystroke into native Wayland windows on GNOME, where an XWayland client cannot type
// into them: a keyboard lent by the desktop portal's RemoteDesktop, served by GNOME's backend
// (xdg-desktop-portal-gnome, which asks mutter for it). Each session costs the user a system dialog
// ("Remote desktop", "Allow remote interaction"), so one session serves the whole run; a decline
// holds until the user asks again (the guide). The desktop may end the session at any time (the
// user stops the sharing in the top bar): that is `closed` again, and the next open() asks anew.
// User-interface thread; every bus call is asynchronous and nothing here blocks it.
class RemoteDesktopKeyboard : public QObject {
    Q_OBJECT

public:
    enum class State { closed, opening, open, declined, unavailable };
    Q_ENUM(State)

    explicit RemoteDesktopKeyboard(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~RemoteDesktopKeyboard() override;

    // Whether GNOME's backend serves the portal's RemoteDesktop here, with a keyboard: the portal
    // falls back to any backend that has the interface (KDE's, installed under GNOME, answers and
    // can do nothing), so the portal files are read as the portal reads them, for the desktops of
    // XDG_CURRENT_DESKTOP in order, and then the portal is asked for its device types.
    QCoro::Task<bool> available();
    // Opens the session of this run (the dialog); true once keys may be sent. False when declined,
    // without GNOME's backend, on any failure, and when the dialog stays unanswered for two minutes.
    // Concurrent calls share one attempt; after a decline it is false at once unless `askAgain`.
    QCoro::Task<bool> open(bool askAgain = false);
    State state() const { return m_state; }
    // Ctrl(+Shift)+letter for each chord, pressed and released in order; false, and nothing sent,
    // without an open session or for a chord without a letter. Returns at once: the keys follow
    // one another as the portal takes them.
    bool send(const QList<KeyChord>& chords);
    // Ends the session, or the attempt to open one (its dialog goes too). A decline holds.
    void close();

    // The portal files' folder, as the portal finds it.
    static QString portalsFolder();
    // Whether the backend chosen for RemoteDesktop by a portal with `currentDesktops` (as in
    // XDG_CURRENT_DESKTOP) and the files of `folder` is GNOME's. Reads files.
    static bool gnomeBackendChosen(const QString& currentDesktops, const QString& folder);

signals:
    void stateChanged(sovri::RemoteDesktopKeyboard::State state);

private:
    struct Answer;

    // The portal's unique name when available() would say true, else empty.
    QCoro::Task<QString> servingPortal();
    QCoro::Task<bool> start(quint64 generation);
    // The Response of the request `call` makes (its options carry `token`).
    QCoro::Task<Answer> request(QDBusMessage call, QString token, std::chrono::milliseconds answerDeadline);
    // Not after the keyboard's end: check its liveness first.
    bool stillOpening(quint64 generation) const;
    void setState(State state);
    // One key at a time, each after the portal's reply to the last: it handles calls on threads
    // of its own, and keys sent together arrive shuffled.
    void queueKey(quint32 keysym, bool pressed);
    void sendNextKey();
    void endSession();

private slots:
    void sessionClosed(const QVariantMap& details);

private:
    QDBusConnection m_bus;
    State m_state = State::closed;
    QString m_portal;
    QString m_session;
    quint64 m_generation = 0;
    quint64 m_tokens = 0;
    std::shared_ptr<RemoteDesktopAttempt> m_attempt;
    QPointer<RemoteDesktopRequest> m_pending;
    struct QueuedKey {
        quint32 keysym;
        bool pressed;
    };
    QList<QueuedKey> m_keys;
    bool m_sendingKey = false;
    const std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace sovri
