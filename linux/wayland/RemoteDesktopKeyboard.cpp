/*
 * Types Ctrl+letter chords by borrowing a keyboard from the desktop portal over D-Bus. open() runs
 * one attempt through start(), which finds the serving portal and then makes CreateSession,
 * SelectDevices and Start in that order, each through request(), which joins the method call to
 * its Response signal. Once the state is open, send() fills a key queue that sendNextKey() drains
 * one D-Bus reply at a time. The object may be closed or destroyed while a coroutine is suspended:
 * the shared flag m_alive tells of its end, and m_generation, raised by close(), disowns an
 * attempt under way. An empty m_session means there is no session to use, whoever ended it.
 */
#include "linux/wayland/RemoteDesktopKeyboard.h"

#include "linux/filechooser/XdgPortalFileChooser.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(remoteDesktopLog, "app.sovri.mac.wayland.remote-desktop")

using namespace std::chrono_literals;

const QString portalService = QString::fromLatin1(XdgPortalFileChooser::portalService);
const QString portalPath = QString::fromLatin1(XdgPortalFileChooser::portalPath);
const QString requestInterface = QString::fromLatin1(XdgPortalFileChooser::requestInterface);
const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString gnomeBackend = QStringLiteral("org.freedesktop.impl.portal.desktop.gnome");
const QString remoteDesktopBackendInterface = QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop");

// A bit in the portal's mask of device types, tested both in AvailableDeviceTypes and in the
// devices that Start returns.
constexpr uint keyboardDevice = 1;
// Response codes of a portal request. Any other value is a plain failure, which is why the `code`
// fields start at 2: an unanswered request reads neither as granted nor as declined.
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;
constexpr quint32 controlL = 0xffe3, shiftL = 0xffe1;

// A portal started by the first question, with its backend, can take a while; only a hung one
// reaches these. The dialog waits for the user, within reason.
constexpr std::chrono::milliseconds callDeadline = 25s;
constexpr std::chrono::milliseconds answerDeadline = 25s;
constexpr std::chrono::milliseconds dialogDeadline = 120s;
constexpr std::chrono::milliseconds closedAnswerGrace = 3s;

// Sessions are named as requests are, under session/ instead of request/.
QString sessionPath(const QString& uniqueName, const QString& token)
{
    // Only the folder differs: a path with /desktop/request/1_42/abc becomes one with
    // /desktop/session/1_42/abc.
    QString path = XdgPortalFileChooser::requestPath(uniqueName, token);
    path.replace(QLatin1String("/desktop/request/"), QLatin1String("/desktop/session/"));
    return path;
}

QStringList listValue(const QString& value)
{
    QStringList items = value.split(u';', Qt::SkipEmptyParts);
    for (QString& item : items)
        item = item.trimmed();
    // Entries of blanks alone survive the split and are empty only once trimmed: "a; ;b" gives "a"
    // and "b".
    items.removeAll(QString());
    return items;
}

// The keysym that types `letter`: Latin-1 as is, the rest as Unicode keysyms.
quint32 letterKeysym(QChar letter)
{
    // Lower case first, so that Shift comes from the chord alone: 'V' gives 0x76, 'é' gives 0xe9,
    // and the Cyrillic 'м' (U+043C) gives 0x0100043c.
    const QChar lower = letter.toLower();
    const char16_t code = lower.unicode();
    // Zero marks a letter that cannot be typed, a null QChar included; send() then refuses the
    // whole list.
    if (!lower.isPrint() || lower.isSpace())
        return 0;
    if (code < 0x7f || (code >= 0xa0 && code <= 0xff))
        return code;
    return 0x01000000u | code;
}

}  // namespace

// One open() in flight, shared by the calls that come while it runs.
class RemoteDesktopAttempt : public QObject {
    Q_OBJECT

public:
    // Set before done() is emitted, because the waiting calls read it as soon as they resume.
    bool opened = false;

signals:
    void done();
};

// Hears the Response of one portal request, from the portal only, at the paths it is told. Ends
// once: answered, past its deadline, or abandoned (then the portal is asked to drop the request,
// which takes its dialog away).
class RemoteDesktopRequest : public QObject {
    Q_OBJECT

public:
    // Leaves `pending` once and never changes after that; each way to end checks for it first.
    enum class Outcome { pending, answered, timedOut, abandoned };

    // The deadline runs from construction, so in request() it also covers the time the method call
    // itself takes.
    RemoteDesktopRequest(QDBusConnection bus, QString portal, std::chrono::milliseconds deadline)
        : m_bus(std::move(bus)), m_portal(std::move(portal))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { end(Outcome::timedOut); });
        m_deadline.start(deadline);
    }

    ~RemoteDesktopRequest() override
    {
        for (const QString& path : std::as_const(m_paths))
            m_bus.disconnect(m_portal, path, requestInterface, QStringLiteral("Response"), this,
                             SLOT(response(uint, QVariantMap)));
    }

    bool listen(const QString& path)
    {
        // request() listens at the path foretold from the token and again at the one the portal
        // returns. They are usually the same, so a path already heard counts as success.
        if (m_paths.contains(path))
            return true;
        if (!m_bus.connect(m_portal, path, requestInterface, QStringLiteral("Response"), this,
                           SLOT(response(uint, QVariantMap))))
            return false;
        // Recorded only once connected: the destructor and closeRequest() both walk this list.
        m_paths << path;
        return true;
    }

    // Queued: the one who abandons it must not find the waiting coroutine resumed inside its call.
    void abandon()
    {
        if (m_outcome != Outcome::pending)
            return;
        // Final from here on: a Response that arrives before the queued done() is ignored by
        // response().
        m_outcome = Outcome::abandoned;
        m_deadline.stop();
        closeRequest();
        QTimer::singleShot(0, this, &RemoteDesktopRequest::done);
    }

    // The answer, if one comes, comes soon now.
    void hurry(std::chrono::milliseconds grace)
    {
        // Shortens the wait, never extends it: with 100 s left and a grace of 3 s it becomes 3 s,
        // with 1 s left it stays 1 s.
        if (m_outcome == Outcome::pending && m_deadline.remainingTimeAsDuration() > grace)
            m_deadline.start(grace);
    }

    Outcome outcome() const { return m_outcome; }
    bool ended() const { return m_outcome != Outcome::pending; }
    uint code = 2;
    QVariantMap results;

public slots:
    void response(uint responseCode, const QVariantMap& responseResults)
    {
        if (m_outcome != Outcome::pending)
            return;
        // Stored before end(), whose done() may resume the coroutine that reads them.
        code = responseCode;
        results = responseResults;
        end(Outcome::answered);
    }

signals:
    void done();

private:
    void end(Outcome outcome)
    {
        if (m_outcome != Outcome::pending)
            return;
        m_outcome = outcome;
        m_deadline.stop();
        // An answered request is already over for the portal; one that timed out may still have a
        // dialog on the screen.
        if (outcome != Outcome::answered)
            closeRequest();
        emit done();
    }

    // Takes its dialog away, if it has one.
    void closeRequest()
    {
        for (const QString& path : std::as_const(m_paths))
            m_bus.asyncCall(QDBusMessage::createMethodCall(m_portal, path, requestInterface, QStringLiteral("Close")));
    }

    QDBusConnection m_bus;
    QString m_portal;
    // The paths where Response is connected: the foretold one, and the portal's own when it
    // differs.
    QStringList m_paths;
    QTimer m_deadline;
    Outcome m_outcome = Outcome::pending;
};

// A copy of how a request ended, which outlives the request object. A default one reads as
// abandoned, so request() returns it for every failure before the Response.
struct RemoteDesktopKeyboard::Answer {
    RemoteDesktopRequest::Outcome outcome = RemoteDesktopRequest::Outcome::abandoned;
    uint code = 2;
    QVariantMap results;

    bool succeeded() const { return outcome == RemoteDesktopRequest::Outcome::answered && code == responseSuccess; }
};

namespace {

// A request outlives the coroutine's last look at it by a turn of the event loop: it may be the
// one whose signal resumed it.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

// The flag goes down before close(): setState() then emits nothing, and the coroutines still
// suspended, which hold their own reference to the flag, return without touching this object.
RemoteDesktopKeyboard::~RemoteDesktopKeyboard()
{
    *m_alive = false;
    close();
}

QString RemoteDesktopKeyboard::portalsFolder()
{
    // The portal's own rule.
    const QString folder = qEnvironmentVariable("XDG_DESKTOP_PORTAL_DIR");
    // An empty variable counts as unset.
    return folder.isEmpty() ? QStringLiteral("/usr/share/xdg-desktop-portal/portals") : folder;
}

bool RemoteDesktopKeyboard::gnomeBackendChosen(const QString& currentDesktops, const QString& folder)
{
    struct Backend {
        QString name;
        QStringList useIn;
    };
    QList<Backend> backends;
    const QDir directory(folder);
    // Sorted by name because order decides: when two backends list the same desktop, the one whose
    // file comes first wins below.
    for (const QString& fileName : directory.entryList({QStringLiteral("*.portal")}, QDir::Files, QDir::Name)) {
        QFile file(directory.filePath(fileName));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        Backend backend;
        bool remoteDesktop = false;
        bool inPortalGroup = false;
        for (const QByteArray& rawLine : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(rawLine).trimmed();
            if (line.startsWith(u'[')) {
                // Any other section header turns this off again, so keys of the same name
                // elsewhere are not read.
                inPortalGroup = line == QLatin1String("[portal]");
                continue;
            }
            // -1 without a '=' and 0 with nothing before it; both are skipped.
            const qsizetype equals = line.indexOf(u'=');
            if (!inPortalGroup || equals <= 0)
                continue;
            const QString key = line.left(equals).trimmed();
            const QString value = line.mid(equals + 1).trimmed();
            if (key == QLatin1String("DBusName"))
                backend.name = value;
            else if (key == QLatin1String("Interfaces"))
                remoteDesktop = listValue(value).contains(remoteDesktopBackendInterface);
            else if (key == QLatin1String("UseIn"))
                backend.useIn = listValue(value);
        }
        if (remoteDesktop && !backend.name.isEmpty())
            backends.append(backend);
    }
    // The first desktop that some backend is for decides. The portal would fall back to any backend
    // after that, which under another desktop has no mutter to serve it.
    for (const QString& desktop : currentDesktops.split(u':', Qt::SkipEmptyParts)) {
        // With "ubuntu:GNOME" and a single backend whose UseIn is "gnome", "ubuntu" matches
        // nothing, and "GNOME" then matches whatever the case and decides. A match with another
        // backend returns false at once, even if a later desktop would have led to GNOME's.
        for (const Backend& backend : std::as_const(backends)) {
            if (backend.useIn.contains(desktop.trimmed(), Qt::CaseInsensitive))
                return backend.name == gnomeBackend;
        }
    }
    return false;
}

QCoro::Task<QString> RemoteDesktopKeyboard::servingPortal()
{
    // A reference held by the coroutine itself: after a suspension `this` may be gone, and the
    // flag must be readable without it.
    const std::shared_ptr<bool> alive = m_alive;
    // Read here and captured by value, so that the worker thread reading the portal files touches
    // nothing of this object.
    const QString desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    const QString folder = portalsFolder();
    // Futures and calls are awaited as named values: GCC 12 mishandles such temporaries across a
    // suspension.
    QFuture<bool> reading = QtConcurrent::run([desktops, folder] { return gnomeBackendChosen(desktops, folder); });
    const bool gnome = co_await reading;
    if (!*alive || !gnome || !m_bus.isConnected())
        co_return QString();
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << remoteDesktopInterface << QStringLiteral("AvailableDeviceTypes");
    const QDBusPendingCall asked = m_bus.asyncCall(get, int(callDeadline.count()));
    const QDBusMessage reply = co_await asked;
    if (!*alive)
        co_return QString();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(remoteDesktopLog) << "no RemoteDesktop portal:" << reply.errorName() << reply.errorMessage();
        co_return QString();
    }
    // Properties.Get wraps the value in a D-Bus variant, which has to be opened first. A reply of
    // another type ends up as 0, hence as no keyboard.
    const uint types = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt();
    // A mask, not a single value: 3 (keyboard and pointer) passes, 2 (pointer alone) does not.
    if (!(types & keyboardDevice)) {
        qCInfo(remoteDesktopLog) << "the RemoteDesktop portal lends no keyboard:" << types;
        co_return QString();
    }
    // Its unique name: the answers are taken from it alone.
    co_return reply.service();
}

QCoro::Task<bool> RemoteDesktopKeyboard::available()
{
    // Only asks: no session is made, no dialog appears and the state does not change.
    QCoro::Task<QString> serving = servingPortal();
    const QString portal = co_await serving;
    co_return !portal.isEmpty();
}

QCoro::Task<bool> RemoteDesktopKeyboard::open(bool askAgain)
{
    if (m_state == State::open)
        co_return true;
    if (m_attempt) {
        // Held by this coroutine because close() and the first caller both reset m_attempt.
        // Nothing of `this` is read after the wait, as the keyboard may be gone by then.
        const std::shared_ptr<RemoteDesktopAttempt> shared = m_attempt;
        co_await qCoro(shared.get(), &RemoteDesktopAttempt::done);
        co_return shared->opened;
    }
    // Only a decline is remembered. After `closed` or `unavailable` each call makes a new attempt.
    if (m_state == State::declined && !askAgain)
        co_return false;
    const std::shared_ptr<bool> alive = m_alive;
    const auto attempt = std::make_shared<RemoteDesktopAttempt>();
    // Set before setState(), so that a stateChanged listener which calls open() joins this attempt
    // instead of starting a second one.
    m_attempt = attempt;
    setState(State::opening);
    // Each attempt has its own number. If start(3) is suspended when close() raises the count to
    // 4, it returns false on resuming and leaves the state alone.
    QCoro::Task<bool> starting = start(++m_generation);
    const bool opened = co_await starting;
    // close() may have dropped this attempt and a later open() put its own here, which must stay.
    if (*alive && m_attempt == attempt)
        m_attempt.reset();
    attempt->opened = opened;
    // Emitted even when the keyboard is gone, or the calls that share the attempt would wait
    // forever.
    emit attempt->done();
    co_return opened;
}

bool RemoteDesktopKeyboard::stillOpening(quint64 generation) const
{
    // close() ended it meanwhile, and said so.
    return generation == m_generation;
}

// Two steps: the method's reply only names the request, and the Response signal brings the result.
// `token` must be the handle_token inside `call`, since the path to listen at is worked out from
// it.
QCoro::Task<RemoteDesktopKeyboard::Answer> RemoteDesktopKeyboard::request(QDBusMessage call, QString token,
                                                                          std::chrono::milliseconds deadline)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::unique_ptr<RemoteDesktopRequest, DeleteLater> pending(new RemoteDesktopRequest(m_bus, m_portal, deadline));
    // Heard before the call: the answer may come right after the reply.
    if (!pending->listen(XdgPortalFileChooser::requestPath(m_bus.baseService(), token))) {
        qCWarning(remoteDesktopLog) << "cannot hear the portal's answers";
        co_return Answer{};
    }
    // Lets close() abandon this request and sessionClosed() hurry it. The QPointer turns null when
    // the request is deleted.
    m_pending = pending.get();
    const QDBusPendingCall calling = m_bus.asyncCall(call, int(callDeadline.count()));
    const QDBusMessage reply = co_await calling;
    if (!*alive)
        co_return Answer{};
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(remoteDesktopLog) << call.member() << "failed:" << reply.errorName() << reply.errorMessage();
        co_return Answer{};
    }
    // Portals before 0.9 chose the path themselves.
    const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    // A failure here is only logged: the foretold path may still bring the answer, and otherwise
    // the deadline ends the wait.
    if (!handle.isEmpty() && !pending->listen(handle))
        qCWarning(remoteDesktopLog) << "cannot hear the portal's answer at" << handle;
    // It may have ended during the call above, by an early Response, the deadline or close().
    // Waiting for done() then could last forever, as it may already have been emitted.
    if (!pending->ended())
        co_await qCoro(pending.get(), &RemoteDesktopRequest::done);
    if (!*alive)
        co_return Answer{};
    if (pending->outcome() == RemoteDesktopRequest::Outcome::timedOut)
        qCInfo(remoteDesktopLog) << call.member() << "had no answer in time";
    else if (pending->outcome() == RemoteDesktopRequest::Outcome::answered && pending->code != responseSuccess)
        qCInfo(remoteDesktopLog) << call.member() << "answered" << pending->code;
    co_return Answer{pending->outcome(), pending->code, pending->results};
}

QCoro::Task<bool> RemoteDesktopKeyboard::start(quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<QString> serving = servingPortal();
    const QString portal = co_await serving;
    if (!*alive || generation != m_generation)
        co_return false;
    if (portal.isEmpty()) {
        qCInfo(remoteDesktopLog) << "no remote keyboard: GNOME's portal backend does not serve one here";
        setState(State::unavailable);
        co_return false;
    }
    // Signals are accepted from this unique name only, while the calls below go to the well-known
    // one.
    m_portal = portal;
    // Fresh names for each attempt: with 42 drawn, the first has the stem sovri_42_1 and the
    // request token sovri_42_1_create. They become parts of D-Bus paths, so keep to letters,
    // digits and underscores.
    const QString stem = QStringLiteral("sovri_%1_%2").arg(QRandomGenerator::global()->generate()).arg(++m_tokens);
    // The session is named and heard before it exists: the desktop may close it at any time, and
    // close() must find it even before the portal said its name.
    const QString sessionToken = stem + QStringLiteral("_session");
    QString session = sessionPath(m_bus.baseService(), sessionToken);
    // endSession() and sessionClosed() disconnect with these same arguments; change them together.
    const auto listenTo = [this](const QString& path) {
        return m_bus.connect(m_portal, path, sessionInterface, QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
    };
    m_session = session;
    if (!listenTo(session))
        qCWarning(remoteDesktopLog) << "cannot hear the session's end";
    // Only for an attempt that is still current: endSession() would otherwise close a newer
    // attempt's session. It does nothing when the desktop has already ended the session.
    const auto fail = [this](State state, const char* why) {
        qCInfo(remoteDesktopLog) << "no remote keyboard:" << why;
        endSession();
        setState(state);
        return false;
    };

    QDBusMessage create = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface, QStringLiteral("CreateSession"));
    create << QVariantMap{{QStringLiteral("handle_token"), stem + QStringLiteral("_create")},
                          {QStringLiteral("session_handle_token"), sessionToken}};
    QCoro::Task<Answer> creating = request(create, stem + QStringLiteral("_create"), answerDeadline);
    const Answer created = co_await creating;
    // The same order of checks follows each wait. Liveness comes first, because stillOpening()
    // reads a member; the generation comes next, because close() has already set the state and a
    // newer attempt may own m_session.
    if (!*alive || !stillOpening(generation))
        co_return false;
    // sessionClosed() empties it during the wait. Tested before the answer, since even a success
    // is worthless without its session.
    if (m_session.isEmpty())
        co_return fail(State::closed, "the session ended at its creation");
    if (!created.succeeded())
        co_return fail(State::unavailable, "the session was not created");
    // A string in version 1, as the portal's documentation has it; a path would do as well.
    const QVariant named = created.results.value(QStringLiteral("session_handle"));
    const QString handle =
        named.userType() == qMetaTypeId<QDBusObjectPath>() ? qvariant_cast<QDBusObjectPath>(named).path() : named.toString();
    // The portal's own name wins over the foretold one, and the Closed subscription moves with it;
    // the old one is dropped while `session` still holds the old path.
    if (!handle.isEmpty() && handle != session) {
        m_bus.disconnect(m_portal, session, sessionInterface, QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
        session = handle;
        m_session = session;
        listenTo(session);
    }

    QDBusMessage select = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface, QStringLiteral("SelectDevices"));
    // Nothing is remembered for a next run: the portal of Debian 12 cannot.
    select << QDBusObjectPath(session)
           << QVariantMap{{QStringLiteral("handle_token"), stem + QStringLiteral("_select")},
                          {QStringLiteral("types"), keyboardDevice},
                          {QStringLiteral("persist_mode"), 0u}};
    QCoro::Task<Answer> selecting = request(select, stem + QStringLiteral("_select"), answerDeadline);
    const Answer selected = co_await selecting;
    if (!*alive || !stillOpening(generation))
        co_return false;
    if (m_session.isEmpty())
        co_return fail(State::closed, "the session ended at the choice of its keyboard");
    if (!selected.succeeded())
        co_return fail(State::unavailable, "the keyboard was not granted");

    QDBusMessage startCall = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface, QStringLiteral("Start"));
    startCall << QDBusObjectPath(session) << QString() << QVariantMap{{QStringLiteral("handle_token"), stem + QStringLiteral("_start")}};
    // This step waits for a person, hence the longer deadline. On a time-out the request is
    // closed, which takes the dialog away.
    QCoro::Task<Answer> starting = request(startCall, stem + QStringLiteral("_start"), dialogDeadline);
    const Answer started = co_await starting;
    if (!*alive || !stillOpening(generation))
        co_return false;
    // A decline closes the session too, and the portal says so before its answer.
    if (started.outcome == RemoteDesktopRequest::Outcome::answered && started.code == responseCancelled)
        co_return fail(State::declined, "the user declined");
    // Must come after the decline: a declined session is empty here too, and reported as `closed`
    // it would let the next open() show the dialog again unasked.
    if (m_session.isEmpty() || started.outcome == RemoteDesktopRequest::Outcome::timedOut)
        co_return fail(State::closed, "the dialog went unanswered, or the desktop ended the session");
    if (!started.succeeded())
        co_return fail(State::unavailable, "the session did not start");
    // Shared without the keyboard: the user took the remote interaction away.
    if (!(started.results.value(QStringLiteral("devices")).toUInt() & keyboardDevice))
        co_return fail(State::declined, "shared without the keyboard");
    // A new device loses its first key.
    queueKey(shiftL, true);
    queueKey(shiftL, false);
    // Comes after the Shift tap is queued, so that chords sent by a stateChanged listener line up
    // behind it.
    setState(State::open);
    co_return true;
}

void RemoteDesktopKeyboard::queueKey(quint32 keysym, bool pressed)
{
    m_keys.append({keysym, pressed});
    // With a key under way, its reply calls sendNextKey(); sending here as well would put two keys
    // out at once.
    if (!m_sendingKey)
        sendNextKey();
}

void RemoteDesktopKeyboard::sendNextKey()
{
    // True while a key waits for the portal's reply. Without a session the rest of the queue is
    // dropped, so it cannot be typed into a later one.
    m_sendingKey = !m_keys.isEmpty() && !m_session.isEmpty();
    if (!m_sendingKey) {
        m_keys.clear();
        return;
    }
    const QueuedKey key = m_keys.takeFirst();
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktopInterface,
                                                       QStringLiteral("NotifyKeyboardKeysym"));
    // QtDBus takes the argument types from the C++ ones: the portal expects the keysym signed and
    // the state unsigned, so the casts matter.
    call << QDBusObjectPath(m_session) << QVariantMap() << int(key.keysym) << uint(key.pressed ? 1 : 0);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(callDeadline.count())), this);
    // Remembers which session the key went to: a refusal that comes late must not end a newer
    // session.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, session = m_session](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError() && session == m_session) {
            // The portal no longer knows the session: the next paste opens another.
            qCInfo(remoteDesktopLog) << "the portal refused our keys:" << finished->error().name()
                                     << finished->error().message();
            endSession();
            setState(State::closed);
        }
        // Needed after a refusal too: it resets m_sendingKey, without which queueKey() would never
        // send again.
        sendNextKey();
    });
}

bool RemoteDesktopKeyboard::send(const QList<KeyChord>& chords)
{
    if (m_state != State::open || m_session.isEmpty())
        return false;
    // All letters are worked out before the first key is queued, so a bad last chord cannot leave
    // the earlier ones typed.
    QList<quint32> letters;
    for (const KeyChord& chord : chords) {
        const quint32 letter = letterKeysym(chord.letter);
        if (!letter)
            return false;
        letters.append(letter);
    }
    // Ctrl+Shift+V becomes six events: Control down, Shift down, v down, v up, Shift up, Control
    // up. Without Shift there are four.
    for (qsizetype index = 0; index < chords.size(); ++index) {
        const bool shift = chords.at(index).shift;
        queueKey(controlL, true);
        if (shift)
            queueKey(shiftL, true);
        queueKey(letters.at(index), true);
        queueKey(letters.at(index), false);
        if (shift)
            queueKey(shiftL, false);
        queueKey(controlL, false);
    }
    // True means queued, not typed: a later refusal by the portal shows as a change to `closed`.
    return true;
}

void RemoteDesktopKeyboard::endSession()
{
    if (m_session.isEmpty())
        return;
    // Stops listening before asking for the close, so that our own closing does not come back
    // through sessionClosed(). The state is left to the caller.
    m_bus.disconnect(m_portal, m_session, sessionInterface, QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
    m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close")));
    m_session.clear();
    // m_sendingKey is left alone: the reply to the key under way resets it.
    m_keys.clear();
}

void RemoteDesktopKeyboard::close()
{
    // Raised first, so that a suspended start() finds itself disowned. While it is still looking
    // for the portal there is no request to abandon, and this alone stops it.
    ++m_generation;
    // Dropped so that the next open() starts afresh instead of joining an attempt that is ending.
    // The calls already waiting hold their own reference.
    m_attempt.reset();
    if (m_pending)
        m_pending->abandon();
    endSession();
    if (m_state == State::opening || m_state == State::open)
        setState(State::closed);
}

void RemoteDesktopKeyboard::sessionClosed(const QVariantMap& details)
{
    Q_UNUSED(details)
    if (m_session.isEmpty())
        return;
    qCInfo(remoteDesktopLog) << "the desktop ended the remote keyboard";
    // Unlike endSession(), this sends no Close: the session is already gone.
    m_bus.disconnect(m_portal, m_session, sessionInterface, QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
    m_session.clear();
    m_keys.clear();
    // While opening, the request's answer says why (a decline ends the session first), should it
    // come soon; open() decides then.
    if (m_state == State::opening) {
        if (m_pending)
            m_pending->hurry(closedAnswerGrace);
        // The state stays `opening`: start() finds m_session empty once the request ends, and
        // chooses between `declined` and `closed`.
        return;
    }
    if (m_state == State::open)
        setState(State::closed);
}

void RemoteDesktopKeyboard::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so that a listener asking state() sees the new one.
    m_state = state;
    // Not from the destructor: nobody may call back into a keyboard that is going.
    if (*m_alive)
        emit stateChanged(state);
}

}  // namespace sovri

#include "RemoteDesktopKeyboard.moc"
