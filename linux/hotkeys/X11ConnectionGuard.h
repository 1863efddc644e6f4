#pragma once

#include <atomic>
#include <stdexcept>

struct _XDisplay;

namespace sovri {

// An X server that cannot be reached or observed, with the cause.
struct X11ConnectionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps a lost X connection from ending the process. Xlib's handler of a broken connection exits;
// for a display watched here the loss is only noted, so that its owner can close it and build a
// new one. Other displays keep the handler that was installed before.
class X11ConnectionGuard {
public:
    explicit X11ConnectionGuard(_XDisplay* display);
    ~X11ConnectionGuard();
    X11ConnectionGuard(const X11ConnectionGuard&) = delete;
    X11ConnectionGuard& operator=(const X11ConnectionGuard&) = delete;

    bool lost() const { return m_lost.load(); }

private:
    static int onIOError(_XDisplay* display);
    static void onExit(_XDisplay* display, void* guard);

    _XDisplay* m_display;
    std::atomic<bool> m_lost = false;
};

}  // namespace sovri
