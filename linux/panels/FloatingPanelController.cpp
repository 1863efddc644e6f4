/*
 * Owns one panel window, built when first needed, and drives its content, placement, shape, fade
 * and resize. The passive HUD takes no focus and gets its clickable and visible areas from X
 * shapes; the interactive card is activated when shown. Every placement goes through frameFor(),
 * and a new one cancels a running resize, as a new show or hide cancels a running fade. Closing
 * destroys the window and forgets its content, so the next show starts afresh.
 */
#include "linux/panels/FloatingPanelController.h"

#include "linux/desktop/X11WindowDesktops.h"
#include "linux/desktop/X11WindowShape.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>
#include <QVariantAnimation>

#include <cmath>

namespace sovri {

namespace {

constexpr int fadeInMilliseconds = 140;
constexpr int fadeOutMilliseconds = 120;
constexpr int resizeMilliseconds = 200;  // an animated frame change of the desktop's usual pace
constexpr qreal cardWidth = 800;

// Rounds each side to the nearest whole pixel, halves upward for sizes: 799.5 becomes 800.
QSize rounded(QSizeF size) { return QSize(int(std::lround(size.width())), int(std::lround(size.height()))); }

}  // namespace

FloatingPanelController::FloatingPanelController(Role role, QObject* parent)
    : QObject(parent),
      m_role(role)
{
}

FloatingPanelController::~FloatingPanelController()
{
    dropPanel();
}

// The HUD gets the size it asks for. The card is always 800 wide, and its height stays 40 below
// the primary screen's available height but at least 1: with 1040 available, a request for 1200
// gives 1000. Without a screen the height is not capped.
QSizeF FloatingPanelController::panelSize(QSizeF requested) const
{
    if (m_role == Role::passiveHUD)
        return requested;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {cardWidth, requested.height()};
    const qreal available = screen->availableGeometry().height();
    return {cardWidth, std::min(std::max(available - 40, qreal(1)), requested.height())};
}

// The anchor's screen wins, then the pointer's, then the fallback index; a null rectangle means
// none was usable. The frame is centred at the bottom of that screen's available area: for a card
// of 800 by 600 in 1920 by 1040 at the origin, x is 560, the bottom edge is 1020 and y is 420.
// Both lists must be in the same screen order.
QRect FloatingPanelController::panelFrame(Role role, QSizeF size, const QList<QRect>& screenGeometries,
                                          const QList<QRect>& availableGeometries, std::optional<QPointF> anchor,
                                          QPoint pointer, int fallback)
{
    const QSize pixels = rounded(size);
    qsizetype chosen = -1;
    const auto containing = [&](QPointF point) {
        for (qsizetype i = 0; i < screenGeometries.size(); ++i) {
            // QRectF counts its right and bottom edges as inside, so a point on the border of two
            // screens goes to the one listed first.
            if (QRectF(screenGeometries.at(i)).contains(point))
                return i;
        }
        return qsizetype(-1);
    };
    if (anchor)
        chosen = containing(*anchor);
    if (chosen < 0)
        chosen = containing(QPointF(pointer));
    if (chosen < 0)
        chosen = fallback;
    if (chosen < 0 || chosen >= availableGeometries.size())
        return {};
    const QRect area = availableGeometries.at(chosen);
    const int x = area.x() + int(std::lround(area.width() / 2.0 - size.width() / 2.0));
    // Computed from y and height because QRect::bottom() is one less than this edge.
    const int bottom = area.y() + area.height() - (role == Role::interactiveCard ? 20 : 0);
    return QRect(QPoint(x, bottom - pixels.height()), pixels);
}

// In window coordinates. An explicit rectangle wins; otherwise the interaction size is centred and
// raised by the bottom inset: in a window of 400 by 200, an area of 300 by 50 with inset 10 starts
// at 50, 140. Both are clipped to the window.
QRect FloatingPanelController::interactionRectangle() const
{
    if (!m_panel)
        return {};
    const QSize window = m_panel->size();
    if (m_interactionRectangle)
        return m_interactionRectangle->intersected(QRect(QPoint(0, 0), window));
    const QSize area = rounded(m_interactionSize);
    const int x = int(std::lround((window.width() - area.width()) / 2.0));
    const int y = window.height() - int(std::lround(m_interactionBottomInset)) - area.height();
    return QRect(QPoint(x, y), area).intersected(QRect(QPoint(0, 0), window));
}

QQuickWindow* FloatingPanelController::makePanel()
{
    auto* window = new QQuickWindow;
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);  // a see-through background where a compositor runs
    window->setFormat(format);
    window->setColor(Qt::transparent);
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (m_role == Role::passiveHUD)
        flags |= Qt::WindowDoesNotAcceptFocus;
    window->setFlags(flags);
    window->setTitle(m_role == Role::passiveHUD ? QStringLiteral("Sovri HUD") : QStringLiteral("Sovri Command"));
    // The shape belongs to the native window, so create() must come first.
    if (m_role == Role::passiveHUD) {
        // Made hidden, and click-through until its first show says otherwise.
        window->create();
        X11WindowShape::setInputRectangles(window, {});
        window->installEventFilter(this);
    }
    return window;
}

// Takes the content over: the window becomes its parent, and an item it replaces is deleted later.
// The panel must exist when content is given.
void FloatingPanelController::installContent(QQuickItem* content)
{
    if (m_content && m_content != content)
        m_content->deleteLater();
    m_content = content;
    // Set even for null content: from then on show() leaves the content as it is, and only
    // update() replaces it.
    m_hasInstalledContent = true;
    if (!content)
        return;
    content->setParent(m_panel);
    content->setParentItem(m_panel->contentItem());
    content->setPosition({0, 0});
    content->setSize(m_panel->contentItem()->size());
}

QRect FloatingPanelController::frameFor(QSizeF requested) const
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> geometries;
    QList<QRect> available;
    for (const QScreen* screen : screens) {
        geometries.append(screen->geometry());
        available.append(screen->availableGeometry());
    }
    // The panel's present screen is preferred, then the primary one, then the first in the list.
    qsizetype fallback = screens.indexOf(m_panel->screen());
    if (fallback < 0)
        fallback = screens.indexOf(QGuiApplication::primaryScreen());
    if (fallback < 0 && !screens.isEmpty())
        fallback = 0;
    const QSizeF size = panelSize(requested);
    const QRect frame =
        panelFrame(m_role, size, geometries, available, m_anchorScreenPoint, QCursor::pos(), int(fallback));
    // With no screen to place it on, the panel keeps its position and takes only the new size.
    return frame.isNull() ? QRect(m_panel->position(), rounded(size)) : frame;
}

void FloatingPanelController::setFrame(const QRect& frame)
{
    m_panel->setGeometry(frame);
    if (m_content)
        m_content->setSize(frame.size());
}

void FloatingPanelController::place(QSizeF requested)
{
    stopResize();  // a frame set now wins over one still on its way
    setFrame(frameFor(requested));
}

// Stopping midway emits no finished signal, so the old target frame is not applied afterwards.
void FloatingPanelController::stopResize()
{
    if (!m_resize)
        return;
    m_resize->stop();
    m_resize->deleteLater();
    m_resize = nullptr;
}

void FloatingPanelController::applyInputShape()
{
    if (m_role != Role::passiveHUD)
        return;
    if (m_allowsInteraction)
        X11WindowShape::setInputRectangles(m_panel, {interactionRectangle()});
    else
        X11WindowShape::setInputRectangles(m_panel, {});
}

void FloatingPanelController::applyVisibleShape()
{
    if (m_role != Role::passiveHUD || !m_panel)
        return;
    // m_boundingShaped remembers that a shape was set, so a reset is sent only when there is one
    // to undo.
    if (m_visibleRectangles)
        X11WindowShape::setBoundingRectangles(m_panel, *m_visibleRectangles);
    else if (m_boundingShaped)
        X11WindowShape::resetBounding(m_panel);
    m_boundingShaped = m_visibleRectangles.has_value();
}

void FloatingPanelController::stopFade()
{
    if (!m_fade)
        return;
    m_fade->stop();  // a stopped animation does not emit finished: a fade-out hides nothing
    m_fade->deleteLater();
    m_fade = nullptr;
}

void FloatingPanelController::dropPanel()
{
    // A visible window hides itself in ~QWindow, when it is no QQuickWindow any more: the filter
    // must not see those events (reading m_panel then would cast a half-destroyed window).
    if (m_panel)
        m_panel->removeEventFilter(this);
    delete m_panel;
}

bool FloatingPanelController::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager that copies the input shape onto its frame (openbox) reads it when the
    // shape changes after it took the window on; a shape set before the map is not seen. Setting it
    // again once the window shows tells it.
    // The panel's own destruction sends events too, when it is only a QWindow any more: the cast
    // says whether it still is our panel before the pointer to it is read.
    if (event->type() != QEvent::Expose || !m_reshapeWhenExposed)
        return QObject::eventFilter(watched, event);
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (window && window == m_panel && window->isExposed()) {
        // One show gets one repeat: later exposes do nothing until orderFront() sets the flag
        // again. An event that finds the window not yet exposed leaves it set.
        m_reshapeWhenExposed = false;
        applyInputShape();
        applyVisibleShape();
    }
    return QObject::eventFilter(watched, event);
}

void FloatingPanelController::orderFront(bool animated)
{
    stopFade();
    m_reshapeWhenExposed = true;
    // Set before show(), or the panel would flash at full opacity ahead of its fade-in.
    m_panel->setOpacity(animated ? 0 : 1);
    X11WindowDesktops::setOnAllDesktops(m_panel);
    if (m_role == Role::interactiveCard) {
        m_panel->show();
        m_panel->raise();
        m_panel->requestActivate();
    } else {
        m_panel->show();
        m_panel->raise();
    }
    // Asked again once mapped: a window manager still withdrawing the panel from a hide just
    // before may drop what the properties said.
    X11WindowDesktops::setOnAllDesktops(m_panel);
    if (!animated)
        return;
    m_fade = new QPropertyAnimation(m_panel, "opacity", this);
    m_fade->setDuration(fadeInMilliseconds);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

// Places the panel and its input area, and brings it up only when it is not visible yet; a visible
// panel is neither raised nor faded in again.
void FloatingPanelController::show(QQuickItem* content, QSizeF size, std::optional<QSizeF> interactionSize,
                                   qreal interactionBottomInset, bool allowsInteraction, bool animated)
{
    if (!m_panel)
        m_panel = makePanel();
    if (!m_hasInstalledContent)
        installContent(content);
    else if (content && content != m_content)
        content->deleteLater();  // taken over, but only the first content is shown
    // An absent size keeps the last one, whereas the inset and the permission are replaced each
    // time.
    if (interactionSize)
        m_interactionSize = *interactionSize;
    m_interactionBottomInset = interactionBottomInset;
    m_allowsInteraction = allowsInteraction;
    place(size);
    applyInputShape();
    // A fade-out still running would hide the panel that this show keeps.
    if (m_fade && m_fade->endValue().toReal() == 0) {
        // The end value 0 tells a fade-out from a fade-in. The panel still counts as visible here,
        // so the return below would leave it half transparent if the opacity were not restored.
        stopFade();
        m_panel->setOpacity(1);
    }
    if (m_panel->isVisible())
        return;
    orderFront(animated);
}

// An existing panel gets the new content and size but is not shown if hidden. Without one, a panel
// is built, made interactive with no bottom inset, and faded in.
void FloatingPanelController::update(QQuickItem* content, QSizeF size)
{
    if (m_panel) {
        installContent(content);
        place(size);
        return;
    }
    m_panel = makePanel();
    installContent(content);
    m_interactionBottomInset = 0;
    m_allowsInteraction = true;
    place(size);
    applyInputShape();
    orderFront(true);
}

void FloatingPanelController::resize(QSizeF size, bool animated)
{
    if (!m_panel)
        return;
    const QSizeF target = panelSize(size);
    // Window sizes are whole pixels, so a target of 300.4 against a height of 300 counts as no
    // change.
    if (std::abs(m_panel->width() - target.width()) <= 0.5 && std::abs(m_panel->height() - target.height()) <= 0.5)
        return;
    if (!animated || !m_panel->isVisible()) {
        place(size);
        applyInputShape();
        return;
    }
    // The target is fixed now: a pointer that moves to another screen during the animation does
    // not redirect it.
    const QRect frame = frameFor(size);
    stopResize();
    m_resize = new QVariantAnimation(this);
    m_resize->setDuration(resizeMilliseconds);
    m_resize->setEasingCurve(QEasingCurve::InOutQuad);
    m_resize->setStartValue(m_panel->geometry());
    m_resize->setEndValue(frame);
    connect(m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_panel)
            setFrame(value.toRect());
    });
    // The input shape follows the size the panel ends at.
    connect(m_resize, &QVariantAnimation::finished, this, [this, frame] {
        if (!m_panel)
            return;
        setFrame(frame);
        applyInputShape();
    });
    m_resize->start(QAbstractAnimation::DeleteWhenStopped);
}

// An animated hide leaves the window visible until the fade ends, which is why show() looks for a
// running fade-out. Opacity returns to 1 once hidden.
void FloatingPanelController::hide(bool animated)
{
    if (!m_panel)
        return;
    stopFade();
    if (!animated) {
        m_panel->hide();
        m_panel->setOpacity(1);
        return;
    }
    // No start value is set, so the fade begins at the current opacity and an interrupted fade-in
    // does not jump.
    m_fade = new QPropertyAnimation(m_panel, "opacity", this);
    m_fade->setDuration(fadeOutMilliseconds);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_panel)
            return;
        m_panel->hide();
        m_panel->setOpacity(1);
    });
    m_fade->start();
}

// Leaves a newly built panel hidden. The content then counts as installed, so the first show()
// keeps it.
void FloatingPanelController::prepare(QQuickItem* content, QSizeF size)
{
    if (!m_panel)
        m_panel = makePanel();
    if (m_hasInstalledContent)
        return;
    installContent(content);
    setFrame(frameFor(size));
}

void FloatingPanelController::setInteractionRectangle(std::optional<QRect> rectangle)
{
    if (m_interactionRectangle == rectangle)
        return;
    // Kept even without a panel and used by the next show; an empty value returns to the centred
    // area.
    m_interactionRectangle = rectangle;
    if (m_panel)
        applyInputShape();
}

void FloatingPanelController::setVisibleRectangles(std::optional<QList<QRect>> rectangles)
{
    if (m_visibleRectangles == rectangles)
        return;
    // Without a panel this is only stored; the first expose of the next HUD applies it.
    m_visibleRectangles = std::move(rectangles);
    applyVisibleShape();
}

void FloatingPanelController::close()
{
    // Both animations work on the panel, so they end before it is deleted. The interaction
    // settings and visible rectangles are kept for the next panel.
    stopFade();
    stopResize();
    dropPanel();  // takes its content with it
    m_content = nullptr;
    m_hasInstalledContent = false;
}

}  // namespace sovri
