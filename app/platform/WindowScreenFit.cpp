#include "app/platform/WindowScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace sovri {

namespace {

// The length that fits `room`, but never below `minimum` nor above `maximum`.
int fittedLength(int length, int minimum, int maximum, int room)
{
    return std::max(minimum, std::min({length, maximum, room}));
}

}  // namespace

WindowScreenFit* WindowScreenFit::attach(QWindow* window)
{
    if (!window)
        return nullptr;
    if (auto* existing = window->findChild<WindowScreenFit*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WindowScreenFit(window);
}

WindowScreenFit::WindowScreenFit(QWindow* window) : QObject(window), m_window(window)
{
    m_window->installEventFilter(this);
    connect(m_window, &QWindow::screenChanged, this, [this](QScreen* screen) {
        followScreen(screen);
        if (m_window->isVisible())
            fit();
    });
    followScreen(m_window->screen());
}

QRect WindowScreenFit::fitted(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QSize& maximum,
                              const QRect& available)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize size(fittedLength(geometry.width(), minimum.width(), maximum.width(), available.width() - frameWidth),
                     fittedLength(geometry.height(), minimum.height(), maximum.height(),
                                  available.height() - frameHeight));
    QRect outer(geometry.topLeft() - QPoint(frame.left(), frame.top()), size + QSize(frameWidth, frameHeight));
    // The far edges first: when the window cannot fit, its top-left corner (the title bar) stays in.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size);
}

QRect WindowScreenFit::centred(const QRect& geometry, const QMargins& frame, const QSize& minimum,
                               const QSize& maximum, const QRect& available)
{
    const QRect sized = fitted(geometry, frame, minimum, maximum, available);
    QRect outer(QPoint(), sized.size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    outer.moveCenter(available.center());
    return fitted(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), sized.size()), frame, minimum, maximum,
                  available);
}

QScreen* WindowScreenFit::screenOfWindow() const
{
    // Where most of it lies once shown; before, the screen it was given.
    if (m_shownBefore) {
        if (QScreen* screen = QGuiApplication::screenAt(m_window->frameGeometry().center()))
            return screen;
    }
    if (QScreen* screen = m_window->screen())
        return screen;
    return QGuiApplication::primaryScreen();
}

void WindowScreenFit::followScreen(QScreen* screen)
{
    if (screen == m_screen)
        return;
    disconnect(m_areaChanges);
    m_screen = screen;
    if (screen) {
        m_areaChanges = connect(screen, &QScreen::availableGeometryChanged, this, [this] {
            if (m_window->isVisible())
                fit();
        });
    }
}

void WindowScreenFit::fit()
{
    fit(true);
}

void WindowScreenFit::fit(bool resize)
{
    QScreen* screen = screenOfWindow();
    if (!screen || m_fitting)
        return;
    // A minimised or full-screen window is the window manager's.
    if (m_window->windowStates() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const bool first = !m_shownBefore;
    m_shownBefore = true;
    m_frame = m_window->frameMargins();
    const QRect now = m_window->geometry();
    const QRect available = screen->availableGeometry();
    // Its own resizes only move it: a size the view binds may meet its limits a moment later.
    const QSize minimum = resize ? m_window->minimumSize() : now.size();
    const QSize maximum = resize ? m_window->maximumSize() : now.size();
    const QRect target =
        first ? centred(now, m_frame, minimum, maximum, available) : fitted(now, m_frame, minimum, maximum, available);
    if (target == now)
        return;
    m_fitting = true;
    m_window->setGeometry(target);
    m_fitting = false;
}

bool WindowScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && !m_fitting) {
        switch (event->type()) {
        // Before the map, so that the window manager takes it at its place.
        case QEvent::Show:
            fit();
            break;
        case QEvent::Resize:
            if (m_window->isVisible())
                fit(false);
            break;
        // The frame is known once the window manager has taken the window.
        case QEvent::Expose:
        case QEvent::Move:
            if (m_window->isVisible() && m_window->frameMargins() != m_frame)
                fit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace sovri
