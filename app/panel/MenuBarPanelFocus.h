#pragma once

#include "app/session/SessionClock.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sovri {

class PanelWorkspace;

// Which application the tray panel acts on: the last regular application of another process the
// user had in front. A start or a paste from the panel brings it back first, so that the text
// lands where the user was. One per program; user-interface thread only.
class MenuBarPanelFocus final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program's one instance is the singleton PanelFocus.")
    // The panel's own window, set by the panel view while it sits in that window.
    Q_PROPERTY(QWindow* panelWindow READ panelWindow WRITE setPanelWindow NOTIFY panelWindowChanged)

public:
    // How long an action waits for the target to come to the front, and how often it looks.
    static constexpr std::chrono::milliseconds frontmostWait{500};
    static constexpr std::chrono::milliseconds frontmostPoll{20};

    MenuBarPanelFocus(std::shared_ptr<PanelWorkspace> workspace, std::shared_ptr<SessionClock> clock,
                      QObject* parent = nullptr);
    ~MenuBarPanelFocus() override;

    QWindow* panelWindow() const { return m_panelWindow; }
    void setPanelWindow(QWindow* window);
    const std::optional<qint32>& targetApplication() const { return m_targetApplication; }
    PanelWorkspace& workspace() const { return *m_workspace; }

    // Follows every activation from now on; a second call does nothing.
    void startObservingActivations();
    bool isObservingActivations() const { return m_observing; }
    // Keeps `pid` as the target when it is a regular application of another process. The answer
    // comes from the workspace later; one for an older offer never replaces a target a newer one set.
    void rememberTargetApplication(std::optional<qint32> pid);
    // The frontmost application, offered as the target (the panel does this as it shows).
    Q_INVOKABLE void rememberFrontmostApplication();
    // Closes the panel's window, if one is known.
    Q_INVOKABLE void closePanelWindow();
    // Closes the panel, then runs `action` in the target: while this program is in front and the
    // target still runs, once the target is activated and seen in front (or after the wait);
    // otherwise as soon as the workspace has answered.
    void performInTargetApplication(std::function<void()> action);

signals:
    void panelWindowChanged();

private:
    static QCoro::Task<> offerTarget(QPointer<MenuBarPanelFocus> self, qint32 pid, quint64 offer);
    static QCoro::Task<> offerFrontmost(QPointer<MenuBarPanelFocus> self, quint64 offer);
    static QCoro::Task<> runInTarget(QPointer<MenuBarPanelFocus> self, std::function<void()> action);

    std::shared_ptr<PanelWorkspace> m_workspace;
    std::shared_ptr<SessionClock> m_clock;
    QPointer<QWindow> m_panelWindow;
    std::optional<qint32> m_targetApplication;
    quint64 m_offers = 0;       // offers made so far, the latest last
    quint64 m_targetOffer = 0;  // the offer that set the target
    bool m_observing = false;
};

}  // namespace sovri
