#pragma once

#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWindow;

namespace sovri {

// Keeps a decorated top-level window, frame included, inside the available area of its screen
// (the screen less the desktop's panels), never smaller than its minimum size: no desktop does it
// for a program, and a window's default size may be larger than a small screen. The window is
// centred there at its first show (the window manager's own placement ignored the size: seen,
// 1080 by 750 at y = 70 on a 1280 by 800 screen), and brought back inside at every later show,
// when it grows past the area, when it moves to another screen and when that area changes. A window
// larger than the area even at its minimum keeps its minimum and its top-left corner in the area.
class WindowScreenFit final : public QObject {
    Q_OBJECT

public:
    // Owned by `window`.
    static WindowScreenFit* attach(QWindow* window);

    // The geometry (without the frame) that puts `geometry` with `frame` into `available`.
    static QRect fitted(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QSize& maximum,
                        const QRect& available);
    // `geometry` with `frame` centred in `available`, then fitted.
    static QRect centred(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QSize& maximum,
                         const QRect& available);

    // Fits the window to its screen now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowScreenFit(QWindow* window);
    // `resize` false keeps the size and only moves the window.
    void fit(bool resize);
    void followScreen(QScreen* screen);
    QScreen* screenOfWindow() const;

    QWindow* const m_window;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_areaChanges;
    // The frame the last fit counted: the window manager tells the real one only once it has taken
    // the window, after the show.
    QMargins m_frame;
    bool m_shownBefore = false;
    bool m_fitting = false;
};

}  // namespace sovri
