#pragma once

#include "linux/input/KeystrokePosting.h"

#include <functional>
#include <memory>

namespace sovri {

class RemoteDesktopKeyboard;

// The paste keystroke into a native Wayland window on GNOME, through the portal's remote keyboard.
// Its session is opened at the first such paste: the user is told first what the system dialog
// asks, and told again when it was declined, since the text then waits on the clipboard.
class RemoteDesktopKeystrokePoster final : public KeystrokePosting {
public:
    using Notices = std::function<void(const QString& text)>;

    RemoteDesktopKeystrokePoster(std::shared_ptr<RemoteDesktopKeyboard> keyboard, Notices notices);

    bool postingAllowed() override { return true; }
    QCoro::Task<Preparation> prepare() override;
    bool post(const QList<KeyChord>& chords) override;

private:
    std::shared_ptr<RemoteDesktopKeyboard> m_keyboard;
    Notices m_notices;
    bool m_explained = false;
    bool m_refusalSaid = false;
};

}  // namespace sovri
