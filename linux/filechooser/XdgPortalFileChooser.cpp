/*
 * Asks the desktop portal for a file over D-Bus and turns its answer into a FileChoice. openFile()
 * subscribes to the Response signal at a path computed beforehand, sends the call, waits for the
 * reply that carries the request's handle, and then waits for the signal. The subscription has to
 * come first, because the signal may overtake the reply. PortalRequestListener therefore stores
 * everything it hears until acceptFrom() tells it whose answer counts.
 */
#include "linux/filechooser/XdgPortalFileChooser.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(portalFileChooserLog, "app.sovri.mac.file-chooser")

// Response codes of a portal request.
constexpr uint portalResponseSuccess = 0;
constexpr uint portalResponseCancelled = 1;

}  // namespace

// Hears the Response signal of one request, at the paths it is told to listen on, and takes the
// answer only from the portal that took the call: another client of the bus could send a Response
// to that path too.
class PortalRequestListener : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    explicit PortalRequestListener(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~PortalRequestListener() override
    {
        // The arguments must match those in listen(), including the empty sender, for the
        // subscription to be found and removed.
        for (const QString& path : std::as_const(m_paths))
            m_bus.disconnect(QString(), path, QString::fromLatin1(XdgPortalFileChooser::requestInterface),
                             QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }

    bool listen(const QString& path)
    {
        // A portal that uses the predicted path returns it as its handle, so the second listen()
        // in openFile() ends here.
        if (m_paths.contains(path))
            return true;
        // Any sender here: a portal started by this very call has no name yet when the
        // subscription is made; acceptFrom() names it once it has answered the call.
        if (!m_bus.connect(QString(), path, QString::fromLatin1(XdgPortalFileChooser::requestInterface),
                           QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap))))
            return false;
        m_paths << path;
        return true;
    }

    // The portal's unique name, from its reply to the call.
    void acceptFrom(const QString& portal)
    {
        m_portal = portal;
        settle();
    }

    bool answered = false;
    // Neither of the two named response codes, so it can pass for neither a choice nor a
    // cancellation.
    uint code = 2;
    QVariantMap results;

public slots:
    void response(uint responseCode, const QVariantMap& responseResults)
    {
        // Kept even while the portal's name is unknown. A call that did not come over the bus gets
        // an empty sender, which never equals the non-empty name settle() compares with.
        m_heard.append(Heard{calledFromDBus() ? message().service() : QString(), responseCode, responseResults});
        settle();
    }

signals:
    void done();

private:
    struct Heard {
        QString sender;
        uint code;
        QVariantMap results;
    };

    void settle()
    {
        // Runs after each signal and after acceptFrom(), whichever comes last. Once answered,
        // later responses change nothing, so done() is emitted at most once.
        if (answered || m_portal.isEmpty())
            return;
        for (const Heard& heard : std::as_const(m_heard)) {
            if (heard.sender != m_portal)
                continue;
            answered = true;
            code = heard.code;
            results = heard.results;
            emit done();
            return;
        }
    }

    QDBusConnection m_bus;
    QStringList m_paths;
    QString m_portal;
    QList<Heard> m_heard;
};

// The order of the fields is the wire format: the reading operator must take them in the same
// order, kind and then pattern.
QDBusArgument& operator<<(QDBusArgument& argument, const XdgPortalFileChooser::Pattern& pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, XdgPortalFileChooser::Pattern& pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const XdgPortalFileChooser::Filter& filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, XdgPortalFileChooser::Filter& filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

void XdgPortalFileChooser::registerTypes()
{
    // A list of structures is a type of its own to QtDBus, so each is registered beside its
    // element. Without this the filters in openOptions() could not be sent.
    qDBusRegisterMetaType<Pattern>();
    qDBusRegisterMetaType<QList<Pattern>>();
    qDBusRegisterMetaType<Filter>();
    qDBusRegisterMetaType<QList<Filter>>();
}

XdgPortalFileChooser::XdgPortalFileChooser(QDBusConnection bus, std::chrono::milliseconds callDeadline)
    : m_bus(std::move(bus)), m_callDeadline(callDeadline)
{
    registerTypes();
}

QString XdgPortalFileChooser::requestPath(const QString& uniqueName, const QString& token)
{
    // ":1.42" is "1_42" in the path.
    QString sender = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    // An object path element allows only letters, digits and underscores. For ":1.42" and the
    // token "t" the path ends in "request/1_42/t".
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QVariantMap XdgPortalFileChooser::openOptions(const FileOpenRequest& request, const QString& token)
{
    QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("modal"), true},
        {QStringLiteral("multiple"), false},
    };
    QList<Filter> filters;
    for (const FileChooserFilter& filter : request.filters) {
        Filter portalFilter{filter.name, {}};
        for (const QString& pattern : filter.patterns)
            portalFilter.patterns.append(Pattern{0, pattern});
        filters.append(portalFilter);
    }
    // Without filters both options are left out, as constFirst() needs a non-empty list. Otherwise
    // the first filter is the one selected at the start.
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.constFirst()));
    }
    // A byte string ended by NUL, as the portal takes paths.
    if (!request.folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), QByteArray(request.folder.toUtf8() + '\0'));
    return options;
}

QCoro::Task<FileChoice> XdgPortalFileChooser::openFile(FileOpenRequest request)
{
    if (!m_bus.isConnected())
        co_return FileChoice{};
    // The counter separates the requests of this chooser; the random number separates them from
    // those of another chooser on the same connection, whose paths share the sender part.
    const QString token = QStringLiteral("sovri_%1_%2").arg(++m_requests).arg(QRandomGenerator::global()->generate());
    auto listener = std::make_unique<PortalRequestListener>(m_bus);
    if (!listener->listen(requestPath(m_bus.baseService(), token))) {
        qCWarning(portalFileChooserLog) << "cannot hear the portal's answers";
        co_return FileChoice{};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(fileChooserInterface), QStringLiteral("OpenFile"));
    call << request.parentWindow << request.title << openOptions(request, token);
    // The deadline covers the reply to the call, not the user's choice, which is awaited below
    // without a limit. The watcher lives in the coroutine's frame and so survives the suspension.
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call, int(m_callDeadline.count())));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher.reply();
    // A missing service and an expired deadline both arrive as an error message, and the outcome
    // stays at its default, unavailable.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(portalFileChooserLog) << "no file chooser portal:" << reply.errorName();
        co_return FileChoice{};
    }
    // Portals before version 0.9 made up the path themselves.
    const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (!handle.isEmpty() && !listener->listen(handle)) {
        qCWarning(portalFileChooserLog) << "cannot hear the portal's answer at" << handle;
        co_return FileChoice{};
    }
    // Comes after the handle's path is subscribed. If the Response is already stored, this settles
    // it at once and emits done() before anything waits for it.
    listener->acceptFrom(reply.service());
    // Waiting without this check would never end in that case, because done() is not emitted
    // again.
    if (!listener->answered)
        co_await qCoro(listener.get(), &PortalRequestListener::done);

    switch (listener->code) {
    case portalResponseSuccess:
        break;
    case portalResponseCancelled:
        co_return FileChoice{FileChoice::Outcome::cancelled, {}};
    default:
        qCInfo(portalFileChooserLog) << "the file chooser ended without an answer:" << listener->code;
        co_return FileChoice{};
    }
    const QStringList uris = listener->results.value(QStringLiteral("uris")).toStringList();
    const QUrl chosen = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
    // An empty list gives an empty URL, which is not local either. Both cases count as cancelled,
    // not unavailable: a chooser was there, so the caller does not go on to show its own.
    if (!chosen.isLocalFile()) {
        qCInfo(portalFileChooserLog) << "the file chooser gave no local file";
        co_return FileChoice{FileChoice::Outcome::cancelled, {}};
    }
    co_return FileChoice{FileChoice::Outcome::chosen, chosen.toLocalFile()};
}

}  // namespace sovri

#include "XdgPortalFileChooser.moc"
