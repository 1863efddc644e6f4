#pragma once

#include <QString>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace sovri {

// Keys and pointer as a user's devices give them, through KWin's fake-input protocol: KWin offers
// it only to a program whose desktop file lists org_kde_kwin_fake_input (KWinSession writes one
// for this executable). One device for the run: the first key through a new device is lost, so
// connect() sends a throwaway Shift. Used from one thread.
class KWinFakeInput {
public:
    KWinFakeInput() = default;
    ~KWinFakeInput();
    KWinFakeInput(const KWinFakeInput&) = delete;
    KWinFakeInput& operator=(const KWinFakeInput&) = delete;

    // Connects to the compositor at `socketName` (in XDG_RUNTIME_DIR) and binds the interface.
    bool connect(const QString& socketName, QString* error);
    bool isConnected() const { return m_fakeInput != nullptr; }

    // evdev codes (linux/input-event-codes.h); each request is flushed at once.
    void key(quint32 evdevCode, bool pressed);
    void tap(quint32 evdevCode);
    void moveTo(double x, double y);
    void button(quint32 evdevCode, bool pressed);
    // Waits until the compositor has handled every request sent so far.
    bool sync();

private:
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, uint32_t name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
};

}  // namespace sovri
