#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QSizeF>
#include <QVariantAnimation>

#include <optional>

namespace sovri {

// One borderless panel above ordinary windows, showing a Qt Quick item, placed at the bottom centre
// of the screen that holds the anchor point or the pointer. `passiveHUD` never takes the keyboard
// focus: X focus stays with the application the user works in, and clicks reach the panel only
// inside its interaction rectangle while `allowsInteraction` is set (elsewhere they fall through,
// by the window's X input shape). `interactiveCard` is activated and takes the focus. Both show on
// every desktop.
// User-interface thread only.
class FloatingPanelController : public QObject {
    Q_OBJECT

public:
    enum class Role { passiveHUD, interactiveCard };

    explicit FloatingPanelController(Role role, QObject* parent = nullptr);
    ~FloatingPanelController() override;

    Role role() const { return m_role; }
    QQuickWindow* panel() const { return m_panel; }
    std::optional<QPointF> anchorScreenPoint() const { return m_anchorScreenPoint; }
    void setAnchorScreenPoint(std::optional<QPointF> point) { m_anchorScreenPoint = point; }
    QSizeF interactionSize() const { return m_interactionSize; }
    qreal interactionBottomInset() const { return m_interactionBottomInset; }
    bool allowsInteraction() const { return m_allowsInteraction; }

    // Shows `content` (the panel takes it over; later shows keep the first content) at `size`.
    // The passive HUD takes clicks only in the rectangle of `interactionSize`, centred,
    // `interactionBottomInset` above the bottom, and only while `allowsInteraction`. A panel already
    // visible is moved and sized, not shown again.
    void show(QQuickItem* content, QSizeF size, std::optional<QSizeF> interactionSize, qreal interactionBottomInset,
              bool allowsInteraction, bool animated);
    // Replaces the content (taking the new one over) and places the panel; shows a new panel.
    void update(QQuickItem* content, QSizeF size);
    // Resizes a panel by more than half a pixel, in place at the bottom centre; animated, the frame
    // eases there.
    void resize(QSizeF size, bool animated);
    void hide(bool animated);
    // Drops the panel and its content; the next show or update makes a new one.
    void close();
    // Makes the panel, hidden, with `content` installed at `size`, so that the first show only
    // maps it. Does nothing once content is installed.
    void prepare(QQuickItem* content, QSizeF size);

    // The passive HUD's clickable part, in window coordinates, as its content draws it (the card):
    // it replaces the rectangle of the interaction size while set. Still only while
    // `allowsInteraction`.
    void setInteractionRectangle(std::optional<QRect> rectangle);
    // Where the window is drawn at all, in window coordinates; absent: everywhere. Without a
    // compositing manager the see-through part of the window would show black.
    void setVisibleRectangles(std::optional<QList<QRect>> rectangles);
    const std::optional<QList<QRect>>& visibleRectangles() const { return m_visibleRectangles; }

    // The panel's size for a requested size: the card is 800 wide and fits the available height of
    // the primary screen less 40.
    QSizeF panelSize(QSizeF requested) const;
    // The panel's frame: bottom centre of the available area of the first screen (in order)
    // holding the anchor, else the pointer, else `fallback`; the card 20 above the bottom.
    static QRect panelFrame(Role role, QSizeF size, const QList<QRect>& screenGeometries,
                            const QList<QRect>& availableGeometries, std::optional<QPointF> anchor, QPoint pointer,
                            int fallback);
    // Where the passive HUD takes clicks, in window coordinates.
    QRect interactionRectangle() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow* makePanel();
    void dropPanel();
    void installContent(QQuickItem* content);
    QRect frameFor(QSizeF requested) const;
    void setFrame(const QRect& frame);
    void place(QSizeF requested);
    void stopResize();
    void applyInputShape();
    void applyVisibleShape();
    void orderFront(bool animated);
    void stopFade();

    const Role m_role;
    QPointer<QQuickWindow> m_panel;
    QPointer<QQuickItem> m_content;
    bool m_hasInstalledContent = false;
    QSizeF m_interactionSize{176, 48};
    qreal m_interactionBottomInset = 0;
    bool m_allowsInteraction = true;
    std::optional<QPointF> m_anchorScreenPoint;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QVariantAnimation> m_resize;
    bool m_reshapeWhenExposed = false;
    std::optional<QRect> m_interactionRectangle;
    std::optional<QList<QRect>> m_visibleRectangles;
    bool m_boundingShaped = false;
};

}  // namespace sovri
