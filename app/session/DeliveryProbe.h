#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sovri {

// The delivery probe lets another process make the running program paste a fixed marker into the
// focused application, through the path of a dictation result: it starts the program with
// "--sovri-delivery-probe-token <uuid>", then sends the session-bus signal
// app.sovri.mac.DeliveryProbe.Deliver on /app/sovri/mac/DeliveryProbe carrying the notification name.
struct DeliveryProbeRequest {
    static inline const QString flag = QStringLiteral("--sovri-delivery-probe-token");
    static inline const QString objectPath = QStringLiteral("/app/sovri/mac/DeliveryProbe");
    static inline const QString interface = QStringLiteral("app.sovri.mac.DeliveryProbe");
    static inline const QString member = QStringLiteral("Deliver");

    QString probeText;
    QString notificationName;

    friend bool operator==(const DeliveryProbeRequest&, const DeliveryProbeRequest&) = default;
};

// The request of a process's arguments (program first): the first "--sovri-delivery-probe-token"
// followed by a UUID in its standard form (36 characters, 8-4-4-4-12 hexadecimal digits, either
// case); the name keeps the token as given. Nothing for a missing or malformed token, and a later
// flag is not looked at.
std::optional<DeliveryProbeRequest> deliveryProbeRequest(const QStringList& arguments);

// One registration for the probe's signal, from any sender. `arrived` runs on this object's thread
// for every signal whose name is exactly the notification name; the owner drops the registration to
// end it.
class DeliveryProbeObserver final : public QObject {
    Q_OBJECT

public:
    DeliveryProbeObserver(QString notificationName, std::function<void()> arrived,
                          QDBusConnection bus = QDBusConnection::sessionBus());
    ~DeliveryProbeObserver() override;

    // False when the bus would not take the subscription (no session bus).
    bool isRegistered() const { return m_registered; }

private slots:
    void deliver(const QString& name);

private:
    const QString m_notificationName;
    const std::function<void()> m_arrived;
    QDBusConnection m_bus;
    bool m_registered = false;
};

}  // namespace sovri
