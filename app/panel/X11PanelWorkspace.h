#pragma once

#include "app/panel/PanelWorkspace.h"

#include <QByteArray>
#include <QPointer>

#include <memory>

namespace sovri {

class SerialExecutor;
class X11ActiveWindowWatcher;
class X11Desktop;

// The workspace of an X11 desktop through the window manager's EWMH properties: the frontmost
// application is the process of the active window; a regular one has a managed normal (or
// untyped) window that is not kept off the taskbar; one without any listed window has ended.
// Without a window manager nothing is in front. Every read and request goes, in order, to a
// worker with a connection of its own; the activation watch only takes the events the server
// has sent. A lost connection answers as an empty desktop. Under sway and KWin a native Wayland
// window in front is the compositor's answer, and is brought back through it; the switch from one
// native window to another sends no X event, so the compositor's focus events announce it, unless
// X11's active window moved with it (an XWayland window came or went), whose X event announces it
// alone. GNOME shows no client its windows: a native window in front is seen as X11 names it.
class X11PanelWorkspace final : public PanelWorkspace {
    Q_OBJECT

public:
    // `display` names the X display (none: $DISPLAY).
    explicit X11PanelWorkspace(QByteArray display = {}, QObject* parent = nullptr);
    ~X11PanelWorkspace() override;

    QCoro::Task<std::optional<qint32>> frontmostProcess() override;
    QCoro::Task<PanelApplicationState> application(qint32 pid) override;
    void activate(qint32 pid) override;
    void startObserving() override;

    // Whether activations are heard now: not before the watch has opened, without a display, or
    // once the server has gone.
    bool isObserving() const;

private:
    // The worker's side: touched only inside its jobs.
    struct Reader;

    static QCoro::Task<> openWatch(QPointer<X11PanelWorkspace> self);
    static QCoro::Task<> announceFrontmost(QPointer<X11PanelWorkspace> self);
    static QCoro::Task<> announceNativeSwitch(QPointer<X11PanelWorkspace> self);

    QByteArray m_display;
    std::unique_ptr<Reader> m_reader;
    // After the reader: destroyed first, it runs the jobs still queued, which use the reader.
    std::unique_ptr<SerialExecutor> m_executor;
    std::unique_ptr<X11ActiveWindowWatcher> m_watcher;
    bool m_observeAsked = false;
    // Last: dropped first, so no compositor thread hands over a switch once destruction began.
    std::shared_ptr<void> m_nativeWatch;
};

}  // namespace sovri
