#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRect>

#include <memory>

class QQmlEngine;

namespace sovri {

class AppSession;
class LinuxAccessibilitySettings;

// The capture HUD in its panel. Makes the view once, at start-up, hidden in the HUD panel's window
// (the session shows and hides it), and is the view's `panel`: the accessibility flags it honours
// and the window's shapes.
//
// Flags: reduced motion and increased contrast from the desktop's settings or the visual fixture's
// flags; reduced transparency from the fixture's flag or a missing compositing manager.
// Shapes: X11 passes no click through transparent pixels, so the card's rectangle, which the view
// reports, is the panel's input rectangle; without a compositing manager the see-through part of
// the panel would show black, so the window is drawn only inside the card's capsule (and the view
// draws the card solid).
// User-interface thread only.
class CaptureHUDPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool compositing READ compositing NOTIFY flagsChanged)
    Q_PROPERTY(bool reducesMotion READ reducesMotion NOTIFY flagsChanged)
    Q_PROPERTY(bool increasesContrast READ increasesContrast NOTIFY flagsChanged)
    Q_PROPERTY(bool reducesTransparency READ reducesTransparency NOTIFY flagsChanged)

public:
    // `accessibility` is the application's; without one the panel follows the desktop itself.
    CaptureHUDPanel(AppSession& session, QQmlEngine& engine, LinuxAccessibilitySettings* accessibility = nullptr,
                    QObject* parent = nullptr);
    ~CaptureHUDPanel() override;

    // The view; null when it could not be made (logged).
    QQuickItem* view() const { return m_view; }

    // Whether see-through pixels show what lies beneath: a compositing manager runs, or the
    // platform is not X11 (offscreen pictures keep their alpha).
    bool compositing() const { return m_compositing; }
    bool reducesMotion() const;
    bool increasesContrast() const;
    bool reducesTransparency() const;

    // The card, in the view's (the window's) coordinates, whenever it moves or resizes.
    Q_INVOKABLE void setCardRectangle(qreal x, qreal y, qreal width, qreal height);
    QRect cardRectangle() const { return m_card; }

    // Looks for a compositing manager again (each show does).
    void refreshCompositing();

    // The radius of the card's ends: height / 2 for the 40-high card, no more for a taller one.
    static constexpr qreal capsuleRadius = 20;
    // Rectangles that together cover the capsule (ends of radius height / 2, at most capsuleRadius)
    // in `card`, one per run of pixel rows with the same inset.
    static QList<QRect> capsuleRectangles(const QRect& card);

signals:
    void flagsChanged();

private:
    void applyShapes();
    // The first show would make the window's first frame (the scene graph's shaders and programs,
    // the rows' glyphs) with the user waiting: one frame of the listening row rendered offscreen
    // at start-up, the panel hidden, makes what the process keeps.
    void rehearse();

    AppSession& m_session;
    std::unique_ptr<LinuxAccessibilitySettings> m_ownAccessibility;
    LinuxAccessibilitySettings* m_accessibility = nullptr;
    QPointer<QQuickItem> m_view;
    QRect m_card;
    bool m_compositing = true;
};

}  // namespace sovri
