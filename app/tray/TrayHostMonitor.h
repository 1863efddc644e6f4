#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace sovri {

// Whether a tray host would show the program's icon: a StatusNotifierWatcher on the session bus
// with a host registered, followed as the watcher comes and goes (a panel started after the
// program, a restarted one), or an XEmbed tray found at the start. Every question goes out
// without waiting: the answers arrive as availabilityChanged. Qt keeps its first answer to "is
// there a StatusNotifier host" for the life of the process, so the program asks Qt nothing
// before this monitor has seen a host.
class TrayHostMonitor final : public QObject {
    Q_OBJECT

public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

    explicit TrayHostMonitor(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Asks the bus and, on X11, the X server.
    void start();
    bool isAvailable() const { return m_statusNotifierHost || m_embedTray; }

signals:
    void availabilityChanged();

private slots:
    void askWatcher();

private:
    void setStatusNotifierHost(bool registered);
    static QCoro::Task<> askEmbedTray(QPointer<TrayHostMonitor> self);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    // Counts the watcher's questions, so that an answer overtaken by a newer one is dropped.
    quint64 m_question = 0;
    bool m_statusNotifierHost = false;
    bool m_embedTray = false;
};

}  // namespace sovri
