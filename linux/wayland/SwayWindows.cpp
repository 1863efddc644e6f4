#include "linux/wayland/SwayWindows.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(swayWindowsLog, "app.sovri.wayland.sway-windows")

using namespace std::chrono_literals;

// sway answers within milliseconds; a stalled compositor must not hold the caller for long.
constexpr auto swayWindowsDeadline = 2000ms;
// How soon the event thread tries again while sway is away.
constexpr auto swayEventsRetry = 1000ms;

// The request connection never subscribes, so it has nothing to read unless sway closed it.
bool peerHasGone(int fd)
{
    pollfd descriptor{fd, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) != 0;
}

// A view is a container that holds a client's surface; only views carry `shell`.
bool isView(const QJsonObject& node)
{
    return node.value(QLatin1String("shell")).isString();
}

NativeWindow windowOf(const QJsonObject& view)
{
    NativeWindow window;
    window.processIdentifier = qint32(view.value(QLatin1String("pid")).toInteger());
    window.xwayland = view.value(QLatin1String("shell")).toString() == QLatin1String("xwayland");
    window.appId = window.xwayland
        ? view.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")).toString()
        : view.value(QLatin1String("app_id")).toString();
    window.title = view.value(QLatin1String("name")).toString();
    return window;
}

QList<QJsonObject> childrenOf(const QJsonObject& node)
{
    QList<QJsonObject> children;
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
            children.append(child.toObject());
    }
    return children;
}

// The focused node under `node`: a view, a workspace or an output.
std::optional<QJsonObject> focusedNode(const QJsonObject& node)
{
    if (node.value(QLatin1String("focused")).toBool())
        return node;
    for (const QJsonObject& child : childrenOf(node)) {
        if (auto found = focusedNode(child))
            return found;
    }
    return std::nullopt;
}

// The views under `node`, the most recently focused first: each node's `focus` lists its
// children's ids in that order.
void appendViews(const QJsonObject& node, QList<QJsonObject>* views)
{
    if (isView(node)) {
        views->append(node);
        return;
    }
    QHash<qint64, qsizetype> rank;
    const QJsonArray focus = node.value(QLatin1String("focus")).toArray();
    for (qsizetype i = 0; i < focus.size(); ++i)
        rank.insert(focus.at(i).toInteger(), i);
    QList<QJsonObject> children = childrenOf(node);
    std::stable_sort(children.begin(), children.end(), [&](const QJsonObject& a, const QJsonObject& b) {
        constexpr qsizetype never = std::numeric_limits<qsizetype>::max();
        return rank.value(a.value(QLatin1String("id")).toInteger(), never)
            < rank.value(b.value(QLatin1String("id")).toInteger(), never);
    });
    for (const QJsonObject& child : children)
        appendViews(child, views);
}

}  // namespace

SwayWindows::SwayWindows(QString socketPath)
    : m_socketPath(std::move(socketPath)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

SwayWindows::~SwayWindows()
{
    m_stopping = true;
    if (m_events.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        // Bounded: a read on the thread has its deadline.
        m_events.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

QString SwayWindows::socketPath() const
{
    return m_socketPath.isEmpty() ? SwayIpc::defaultSocketPath() : m_socketPath;
}

std::optional<QByteArray> SwayWindows::request(quint32 type, const QByteArray& payload)
{
    const QString path = socketPath();
    if (path.isEmpty()) {
        m_ipc.close();
        return std::nullopt;
    }
    if (m_ipc.isOpen() && (path != m_connectedPath || peerHasGone(m_ipc.fd())))
        m_ipc.close();
    if (!m_ipc.isOpen()) {
        QString error;
        if (!m_ipc.open(path, &error)) {
            qCDebug(swayWindowsLog, "no sway: %s", qUtf8Printable(error));
            return std::nullopt;
        }
        m_connectedPath = path;
    }
    std::optional<QByteArray> reply = m_ipc.request(type, payload, swayWindowsDeadline);
    if (!reply) {
        // A reply half read or never sent leaves the connection out of step.
        m_ipc.close();
        qCInfo(swayWindowsLog, "sway did not answer request %u", type);
    }
    return reply;
}

std::optional<NativeWindow> SwayWindows::active()
{
    std::lock_guard lock(m_mutex);
    const std::optional<QByteArray> reply = request(SwayIpc::getTree, {});
    if (!reply)
        return std::nullopt;
    const std::optional<QJsonObject> focused = focusedNode(QJsonDocument::fromJson(*reply).object());
    if (!focused || !isView(*focused))
        return std::nullopt;
    return windowOf(*focused);
}

bool SwayWindows::activate(qint32 processIdentifier, const std::optional<QString>& appId)
{
    if (processIdentifier <= 0)
        return false;
    std::lock_guard lock(m_mutex);
    const std::optional<QByteArray> tree = request(SwayIpc::getTree, {});
    if (!tree)
        return false;
    QList<QJsonObject> views;
    appendViews(QJsonDocument::fromJson(*tree).object(), &views);
    const auto chosen = std::find_if(views.cbegin(), views.cend(), [&](const QJsonObject& view) {
        const NativeWindow window = windowOf(view);
        return window.processIdentifier == processIdentifier && (!appId || window.appId == *appId);
    });
    if (chosen == views.cend())
        return false;
    // By container id, not [pid=…] or [app_id=…]: those criteria focus every window they match in
    // turn (the last one wins, not the one chosen here), app_id criteria are regular expressions an
    // id's dots would bend, and nothing from outside goes into the command this way.
    const qint64 container = chosen->value(QLatin1String("id")).toInteger();
    const QByteArray command = "[con_id=" + QByteArray::number(container) + "] focus";
    const std::optional<QByteArray> reply = request(SwayIpc::runCommand, command);
    if (!reply)
        return false;
    const QJsonArray results = QJsonDocument::fromJson(*reply).array();
    const bool accepted = !results.isEmpty()
        && std::all_of(results.cbegin(), results.cend(), [](const QJsonValue& result) {
               return result.toObject().value(QLatin1String("success")).toBool();
           });
    if (!accepted)
        qCInfo(swayWindowsLog, "sway refused to focus a window: %s", reply->constData());
    return accepted;
}

std::shared_ptr<void> SwayWindows::watchFocus(std::function<void()> changed)
{
    std::shared_ptr<void> watch = m_watchers.add(std::move(changed));
    std::call_once(m_eventsStarted, [this] { m_events = std::thread([this] { followEvents(); }); });
    return watch;
}

void SwayWindows::followEvents()
{
    SwayIpc events;
    while (!m_stopping) {
        if (!events.isOpen()) {
            QString error;
            const QString path = socketPath();
            const bool subscribed = !path.isEmpty() && events.open(path, &error)
                && events.subscribeTo(R"(["window","shutdown"])", swayWindowsDeadline);
            if (!subscribed) {
                events.close();
                // Until sway is back (or the program stops).
                pollfd wake{m_wake, POLLIN, 0};
                ::poll(&wake, 1, int(swayEventsRetry.count()));
                continue;
            }
            // The focus may have moved while nobody listened.
            m_watchers.notify();
        }
        pollfd descriptors[2] = {{m_wake, POLLIN, 0}, {events.fd(), POLLIN, 0}};
        // Without a wake descriptor the stop is seen at the next retry.
        if (::poll(descriptors, 2, m_wake < 0 ? int(swayEventsRetry.count()) : -1) < 0) {
            if (errno != EINTR)
                events.close();
            continue;
        }
        if (descriptors[0].revents || !descriptors[1].revents)
            continue;
        const std::optional<SwayIpc::Message> message = events.read(swayWindowsDeadline);
        if (!message || message->type == SwayIpc::shutdownEvent) {
            qCDebug(swayWindowsLog, "sway's events ended");
            events.close();
            continue;
        }
        if (message->type == SwayIpc::windowEvent
            && QJsonDocument::fromJson(message->payload).object().value(QLatin1String("change")).toString()
                   == QLatin1String("focus"))
            m_watchers.notify();
    }
}

}  // namespace sovri
