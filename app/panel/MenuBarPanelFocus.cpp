/*
 * Remembers which other application was last in use and runs panel actions with that application
 * back in front. Activations and readings of the frontmost process become numbered offers, and an
 * offer sets the target only once the workspace reports a running, regular application. An action
 * first closes the panel, then brings the target forward if this process is in front, and runs
 * after a bounded wait. The questions to the workspace are asynchronous, so each coroutine holds
 * its own reference to it and checks that the object still exists before using it again.
 */
#include "app/panel/MenuBarPanelFocus.h"

#include "app/panel/PanelWorkspace.h"
#include "core/async/CancellationError.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

namespace sovri {

namespace {

// The threshold is warning, so the info lines below appear only when logging rules enable them.
Q_LOGGING_CATEGORY(lcPanelFocus, "app.sovri.mac.panel-focus", QtWarningMsg)

qint32 ownProcess()
{
    return qint32(QCoreApplication::applicationPid());
}

}  // namespace

MenuBarPanelFocus::MenuBarPanelFocus(std::shared_ptr<PanelWorkspace> workspace, std::shared_ptr<SessionClock> clock,
                                     QObject* parent)
    : QObject(parent), m_workspace(std::move(workspace)), m_clock(std::move(clock))
{
}

MenuBarPanelFocus::~MenuBarPanelFocus() = default;

void MenuBarPanelFocus::setPanelWindow(QWindow* window)
{
    if (m_panelWindow == window)
        return;
    m_panelWindow = window;
    emit panelWindowChanged();
}

void MenuBarPanelFocus::startObservingActivations()
{
    if (m_observing)
        return;
    m_observing = true;
    // The application already in front is offered at once, without waiting for a next activation.
    rememberFrontmostApplication();
    connect(m_workspace.get(), &PanelWorkspace::applicationActivated, this, [this](std::optional<qint32> pid) {
        // Applied one turn later, never inside the workspace's own callback.
        QTimer::singleShot(0, this, [this, pid] { rememberTargetApplication(pid); });
    });
    m_workspace->startObserving();
}

void MenuBarPanelFocus::rememberTargetApplication(std::optional<qint32> pid)
{
    // With offers 5 and 6 pending, if 6 sets the target first, the late answer to 5 is dropped; if
    // 6 is rejected, 5 can still set it.
    const quint64 offer = ++m_offers;
    if (pid && *pid != ownProcess())
        offerTarget(this, *pid, offer);
}

void MenuBarPanelFocus::rememberFrontmostApplication()
{
    // Numbered as it is asked: the reading is of this moment, whenever its answer comes.
    offerFrontmost(this, ++m_offers);
}

QCoro::Task<> MenuBarPanelFocus::offerFrontmost(QPointer<MenuBarPanelFocus> self, quint64 offer)
{
    const std::shared_ptr<PanelWorkspace> workspace = self->m_workspace;
    const std::optional<qint32> pid = co_await workspace->frontmostProcess();
    if (self && pid && *pid != ownProcess())
        offerTarget(self, *pid, offer);
}

QCoro::Task<> MenuBarPanelFocus::offerTarget(QPointer<MenuBarPanelFocus> self, qint32 pid, quint64 offer)
{
    const std::shared_ptr<PanelWorkspace> workspace = self->m_workspace;
    const PanelApplicationState state = co_await workspace->application(pid);
    // An answer that comes after a newer offer has set the target is stale.
    if (!self || offer < self->m_targetOffer || !state.running || !state.regular)
        co_return;
    if (self->m_targetApplication != pid)
        qCInfo(lcPanelFocus) << "target application: process" << pid;
    self->m_targetApplication = pid;
    self->m_targetOffer = offer;
}

void MenuBarPanelFocus::closePanelWindow()
{
    if (m_panelWindow)
        m_panelWindow->close();
}

void MenuBarPanelFocus::performInTargetApplication(std::function<void()> action)
{
    closePanelWindow();
    runInTarget(this, std::move(action));
}

QCoro::Task<> MenuBarPanelFocus::runInTarget(QPointer<MenuBarPanelFocus> self, std::function<void()> action)
{
    // The workspace and the clock outlive the waits even if the focus goes meanwhile.
    const std::shared_ptr<PanelWorkspace> workspace = self->m_workspace;
    const std::shared_ptr<SessionClock> clock = self->m_clock;
    const std::optional<qint32> target = self->m_targetApplication;
    const std::optional<qint32> front = co_await workspace->frontmostProcess();
    // Activation is needed only when this process is in front and a target is known; with another
    // application in front, the action runs there.
    bool bringBack = front == ownProcess() && target;
    if (bringBack) {
        const PanelApplicationState state = co_await workspace->application(*target);
        // A target that has quit meanwhile is not activated, and the action runs anyway.
        bringBack = state.running;
    }
    if (!self)
        co_return;
    qCInfo(lcPanelFocus) << "action; in front: process" << front.value_or(0) << "target" << target.value_or(0);
    if (!bringBack) {
        action();
        co_return;
    }
    workspace->activate(*target);
    const MonotonicInstant deadline = clock->monotonicNow() + frontmostWait;
    while (clock->monotonicNow() < deadline) {
        const std::optional<qint32> seen = co_await workspace->frontmostProcess();
        if (!self)
            co_return;
        if (seen == target)
            break;
        try {
            co_await clock->sleep(frontmostPoll, CancellationToken::none());
        } catch (const CancellationError&) {
            // Nothing cancels this wait; it ends at the deadline all the same.
        }
        if (!self)
            co_return;
    }
    // Reached when the target is seen in front or the deadline has passed, so a slow activation
    // delays the action but does not drop it.
    action();
}

}  // namespace sovri
