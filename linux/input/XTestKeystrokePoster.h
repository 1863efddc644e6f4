#pragma once

#include "linux/input/KeystrokePosting.h"

#include <QList>

#include <mutex>
#include <optional>

struct xcb_connection_t;

namespace sovri {

// Synthetic key presses through XTest on a connection of our own, whose resource base is entered in
// the InjectedKeyLedger so that the shortcut monitor lets these keys pass. Key codes come from the
// layout in force at each call (xkbcommon-x11), so a change of layout counts at the next paste.
// Modifiers the user still holds are released around the chord and pressed again afterwards.
class XTestKeystrokePoster final : public KeystrokePosting {
public:
    XTestKeystrokePoster();
    ~XTestKeystrokePoster() override;

    bool postingAllowed() override;
    bool post(const QList<KeyChord>& chords) override;

    // Whether the display has the XTest extension.
    bool xtestPresent() const { return m_xtest; }
    // The key code that types `letter` without modifiers in the current layout, compared without
    // case; absent when no key does.
    std::optional<quint8> keyCode(QChar letter);

private:
    struct Layout;
    std::optional<Layout> currentLayout();
    void fakeKey(quint8 keycode, bool press);

    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    quint32 m_resourceBase = 0;
    bool m_xtest = false;
};

}  // namespace sovri
