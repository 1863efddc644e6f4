#pragma once

#include "app/platform/ApplicationActions.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace sovri {

// One running program per user session. The first launch owns the session-bus name
// `app.sovri.mac` and answers org.freedesktop.Application on /app/sovri/mac; a later launch asks
// it to come forward, or hands it the action of its action argument, and then ends. Claimed before
// anything else starts, so that a second launch touches no data.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("app.sovri.mac");
    static inline const QString objectPath = QStringLiteral("/app/sovri/mac");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");
    // The launch argument whose probe only the first instance could arm.
    static inline const QString deliveryProbeArgument = QStringLiteral("--sovri-delivery-probe-token");

    enum class Claim {
        primary,    // this launch owns the name: go on
        forwarded,  // another instance runs and was asked to come forward: exit with status 0
        unguarded,  // fixture mode, or no usable session bus: go on without a guard
        refused,    // a malformed action argument, or one the running instance refused (said on
                    // stderr): exit with status 2
    };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides this launch's part. A forwarded launch has called Activate on the other instance with
    // DESKTOP_STARTUP_ID as its startup id, waiting `activationTimeout` at most: a first instance
    // still busy starting (a data migration) answers late, and the launch ends all the same. A
    // forwarded launch that carries the delivery-probe argument says on stderr that its probe was
    // not armed. A launch with an action argument calls ActivateAction instead, and the running
    // instance does not come forward for it. Fixture mode takes no name, so that fixture runs go
    // side by side.
    Claim claim(const QProcessEnvironment& environment, const QStringList& arguments,
                std::chrono::milliseconds activationTimeout = std::chrono::milliseconds(1000));

    // The action argument of a launch that goes on (primary or unguarded): this launch performs it
    // itself.
    std::optional<ApplicationAction> launchAction() const { return m_launchAction; }

signals:
    // Another launch (or the desktop) asked this instance to come forward; `startupId` is its
    // startup-notification id, empty when it had none.
    void activated(const QString& startupId);
    // Another process asked for one of the tray menu's commands through ActivateAction.
    void actionRequested(sovri::ApplicationAction action, const QString& startupId);

private:
    Claim forward(const QProcessEnvironment& environment, const QStringList& arguments,
                  std::optional<ApplicationAction> action, std::chrono::milliseconds timeout);

    QDBusConnection m_bus;
    std::unique_ptr<QObject> m_interface;
    bool m_ownsName = false;
    std::optional<ApplicationAction> m_launchAction;
};

}  // namespace sovri
