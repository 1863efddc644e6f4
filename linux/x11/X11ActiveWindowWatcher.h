#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace sovri {

// Tells when the window manager names another active window (_NET_ACTIVE_WINDOW on the root
// changes). Events need a connection of their own. Opening it waits for the server, so it is
// opened apart (on a worker) and handed to the watcher, which only takes the events the server
// has sent, on its thread's event loop, and never waits; nothing is read back here. Without a
// display it never signals.
class X11ActiveWindowWatcher final : public QObject {
    Q_OBJECT

public:
    // A connection that hears the root window's property changes.
    struct Connection {
        Connection() = default;
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        xcb_connection_t* connection = nullptr;
        unsigned int activeAtom = 0;
    };

    // Opens and subscribes a connection to `display` (none: $DISPLAY); null without a display.
    // Waits for the server: any thread but the user-interface one.
    static std::unique_ptr<Connection> open(const QByteArray& display = {});

    // Watches on the calling thread; a null connection watches nothing.
    explicit X11ActiveWindowWatcher(std::unique_ptr<Connection> connection, QObject* parent = nullptr);
    ~X11ActiveWindowWatcher() override;

    // False without a connection and once the server has gone.
    bool isWatching() const;

signals:
    void activeWindowChanged();

private:
    void readEvents();

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace sovri
