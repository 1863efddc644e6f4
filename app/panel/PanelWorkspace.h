#pragma once

#include <QObject>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <optional>

namespace sovri {

// What the workspace knows of one process when asked.
struct PanelApplicationState {
    bool running = false;  // it still has a window of its own on the desktop
    bool regular = false;  // an application the user works in, not a dock, a desktop shell, a
                           // tray host or a tool kept off the taskbar
};

// The desktop as the panel's focus tracking sees it: applications by process, which one is in
// front, and activations as they happen. Called on the user-interface thread; the answers come
// back to it, and the desktop is read elsewhere, so a slow desktop never holds the window.
class PanelWorkspace : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The process of the frontmost application; none without one (or without a window manager).
    virtual QCoro::Task<std::optional<qint32>> frontmostProcess() = 0;
    // Whether `pid` still runs and whether it is a regular application.
    virtual QCoro::Task<PanelApplicationState> application(qint32 pid) = 0;
    // Asks for the application of `pid` to come to the front; later reads see the request made.
    virtual void activate(qint32 pid) = 0;
    // From now on signals each activation; a second call does nothing.
    virtual void startObserving() = 0;

signals:
    // Another application came to the front (none: nothing is in front).
    void applicationActivated(std::optional<qint32> pid);
};

}  // namespace sovri
