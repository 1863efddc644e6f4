/*
 * Builds the HUD view from QML once, hands it to the session's floating panel controller, and
 * keeps that window's shapes and accessibility flags current. The view gets this object as `panel`
 * and calls back with its card's rectangle. The card and the compositing state are the two inputs
 * of the shapes: a change to either goes through applyShapes. One signal, flagsChanged, stands for
 * all four flag properties, so each binding rereads its flag whichever one moved.
 */
#include "app/panels/CaptureHUDPanel.h"

#include "app/hud/HUDApplicationIconProvider.h"
#include "app/kit/SovriKit.h"
#include "app/session/AppSession.h"
#include "linux/desktop/LinuxAccessibilitySettings.h"
#include "linux/desktop/X11CompositingManager.h"
#include "linux/panels/FloatingPanelController.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>

namespace sovri {

Q_LOGGING_CATEGORY(hudPanelLog, "app.sovri.mac.hud-panel")

namespace {

// The panel the session shows the HUD in.
constexpr QSizeF panelSize{560, 120};

}  // namespace

// If the view can't be loaded or made, the constructor returns early: view() stays null and no
// rehearsal is queued, but the flags still answer.
CaptureHUDPanel::CaptureHUDPanel(AppSession& session, QQmlEngine& engine, LinuxAccessibilitySettings* accessibility,
                                 QObject* parent)
    : QObject(parent),
      m_session(session),
      m_accessibility(accessibility)
{
    if (!m_accessibility) {
        m_ownAccessibility = std::make_unique<LinuxAccessibilitySettings>();
        m_accessibility = m_ownAccessibility.get();
    }
    connect(m_accessibility, &LinuxAccessibilitySettings::changed, this, &CaptureHUDPanel::flagsChanged);
    for (auto signal : {&AppSession::visualFixtureReduceMotionChanged, &AppSession::visualFixtureIncreaseContrastChanged,
                        &AppSession::visualFixtureReduceTransparencyChanged})
        connect(&session, signal, this, &CaptureHUDPanel::flagsChanged);
    // No answer counts as compositing, so the window is cut to the capsule only when the check
    // definitely says that no manager runs.
    m_compositing = X11CompositingManager::isRunning().value_or(true);

    installKitImageProviders(&engine);
    HUDApplicationIconProvider::install(&engine, &session);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Sovri/qml/hud/CaptureHUD.qml")));
    if (!component.isReady()) {
        qCWarning(hudPanelLog) << "the HUD view could not be loaded:" << component.errorString();
        return;
    }
    QObject* made = component.createWithInitialProperties({
        {QStringLiteral("session"), QVariant::fromValue<QObject*>(&session)},
        {QStringLiteral("panel"), QVariant::fromValue<QObject*>(this)},
    });
    m_view = qobject_cast<QQuickItem*>(made);
    // Also reached when the root object isn't a QQuickItem; that object is deleted here because
    // nothing else holds it yet.
    if (!m_view) {
        delete made;
        qCWarning(hudPanelLog) << "the HUD view could not be made:" << component.errorString();
        return;
    }
    // Explicit C++ ownership keeps the engine's garbage collector from deleting the item should
    // script ever receive it.
    QQmlEngine::setObjectOwnership(m_view, QQmlEngine::CppOwnership);
    session.setHudContent(m_view);
    FloatingPanelController& controller = session.hudController();
    controller.prepare(m_view, panelSize);
    // A card reported while the view was being created is already in m_card, and reporting it
    // again would return early, so it is applied once more now that the controller has the view.
    applyShapes();
    if (QQuickWindow* window = controller.panel()) {
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (visible)
                refreshCompositing();
        });
    }
    // Runs from the event loop after construction; with `this` as context it is dropped if the
    // panel is destroyed first.
    QTimer::singleShot(0, this, &CaptureHUDPanel::rehearse);
}

void CaptureHUDPanel::rehearse()
{
    QQuickWindow* window = m_session.hudController().panel();
    if (!m_view || !window || window->isVisible() || window->isSceneGraphInitialized())
        return;
    // A window that was never shown renders its frame offscreen, on this thread, and maps nothing.
    m_view->setProperty("rehearsing", true);
    // The grab is synchronous and its image is discarded, so `rehearsing` is true for this one
    // frame only.
    window->grabWindow();
    m_view->setProperty("rehearsing", false);
}

CaptureHUDPanel::~CaptureHUDPanel() = default;

bool CaptureHUDPanel::reducesMotion() const
{
    // Either source can switch the flag on; the fixture can't switch off what the desktop asks
    // for.
    return m_accessibility->reduceMotion() || m_session.visualFixtureReduceMotion();
}

bool CaptureHUDPanel::increasesContrast() const
{
    return m_accessibility->increasedContrast() || m_session.visualFixtureIncreaseContrast();
}

bool CaptureHUDPanel::reducesTransparency() const
{
    return !m_compositing || m_accessibility->reduceTransparency() || m_session.visualFixtureReduceTransparency();
}

void CaptureHUDPanel::refreshCompositing()
{
    const bool compositing = X11CompositingManager::isRunning().value_or(true);
    if (compositing == m_compositing)
        return;
    // Stored before the two calls below, since both the shapes and the flag getters read it.
    m_compositing = compositing;
    applyShapes();
    emit flagsChanged();
}

void CaptureHUDPanel::setCardRectangle(qreal x, qreal y, qreal width, qreal height)
{
    // The whole pixels that cover the card.
    const int left = int(std::floor(x));
    const int top = int(std::floor(y));
    // The far edges are rounded up, not the size: x 10.5 with width 100 gives left 10 and width
    // 111 - 10 = 101, where rounding the width alone would lose the last half pixel.
    const QRect card(left, top, int(std::ceil(x + width)) - left, int(std::ceil(y + height)) - top);
    if (card == m_card)
        return;
    m_card = card;
    applyShapes();
}

void CaptureHUDPanel::applyShapes()
{
    // Until the view reports a card with an area, the controller's shapes stay as they are.
    if (m_card.isEmpty())
        return;
    FloatingPanelController& controller = m_session.hudController();
    controller.setInteractionRectangle(m_card);
    controller.setVisibleRectangles(m_compositing ? std::nullopt : std::optional(capsuleRectangles(m_card)));
}

// Walks the card's pixel rows from the top, computes how far the rounded end cuts into each, and
// merges neighbouring rows with equal inset into one rectangle. For a 100 by 40 card the radius is
// 20: row 0 lies 19.5 from the middle, reach is about 4.4 and the inset 16, giving a rectangle 68
// wide and one row high; row 1 has inset 12.
QList<QRect> CaptureHUDPanel::capsuleRectangles(const QRect& card)
{
    QList<QRect> rectangles;
    if (card.isEmpty())
        return rectangles;
    const qreal radius = std::min(std::min(card.width(), card.height()) / 2.0, capsuleRadius);
    // Between the rounded corners of a taller card the sides run straight.
    const qreal straight = card.height() / 2.0 - radius;
    int runStart = 0;
    // -1 marks that no run is open, so the flush at row 0 adds nothing.
    int runInset = -1;
    const auto flush = [&](int end) {
        if (runInset >= 0 && card.width() - 2 * runInset > 0)
            rectangles.append(QRect(card.x() + runInset, card.y() + runStart, card.width() - 2 * runInset, end - runStart));
    };
    for (int row = 0; row < card.height(); ++row) {
        // The ends' circles cross the middle of this pixel row `reach` from their centres.
        const qreal fromMiddle = std::max(0.0, std::abs(row + 0.5 - card.height() / 2.0) - straight);
        const qreal reach = fromMiddle >= radius ? 0 : std::sqrt(radius * radius - fromMiddle * fromMiddle);
        const int inset = int(std::lround(radius - reach));
        if (inset != runInset) {
            flush(row);
            runStart = row;
            runInset = inset;
        }
    }
    // The loop only closes a run when the inset changes, so the last one is closed here.
    flush(card.height());
    return rectangles;
}

}  // namespace sovri
