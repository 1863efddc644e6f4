/*
 * Opens the remote keyboard's session in prepare() and sends chords over it in post(). An open
 * session is answered at once; otherwise the opening is awaited, and the result tells the caller
 * whether to go on and that a dialog may have held the focus.
 */
#include "linux/input/RemoteDesktopKeystrokePoster.h"

#include "linux/wayland/RemoteDesktopKeyboard.h"

#include <QPointer>

namespace sovri {

RemoteDesktopKeystrokePoster::RemoteDesktopKeystrokePoster(std::shared_ptr<RemoteDesktopKeyboard> keyboard,
                                                           Notices notices)
    : m_keyboard(std::move(keyboard)), m_notices(std::move(notices))
{
}

QCoro::Task<KeystrokePosting::Preparation> RemoteDesktopKeystrokePoster::prepare()
{
    using State = RemoteDesktopKeyboard::State;
    if (m_keyboard->state() == State::open)
        co_return Preparation::ready;
    // Without a callback the messages are dropped, but the session is still opened.
    const auto say = [this](const char* text) {
        if (m_notices)
            m_notices(QString::fromUtf8(text));
    };
    // The state is tested first, so the flag is set only when the explanation is due. Later calls
    // that find the session closed go straight to open().
    if (m_keyboard->state() == State::closed && !std::exchange(m_explained, true))
        say(QT_TRANSLATE_NOOP("Localizable", "GNOME 会弹出“远程桌面”对话框，询问是否允许 Sovri 输入文字。选择“共享”后，Sovri 才能把结果粘贴到原生窗口；每次启动 Sovri 后会询问一次。"));
    // Held by the wait: the poster may go while the dialog is up.
    const std::shared_ptr<RemoteDesktopKeyboard> keyboard = m_keyboard;
    const bool opened = co_await keyboard->open();
    if (!opened && !std::exchange(m_refusalSaid, true)) {
        if (keyboard->state() == State::unavailable)
            say(QT_TRANSLATE_NOOP("Localizable", "这个 GNOME 桌面不能让 Sovri 向原生窗口输入文字，结果已复制到剪贴板，可以按 Ctrl+V 粘贴。"));
        else
            say(QT_TRANSLATE_NOOP("Localizable", "GNOME 没有允许 Sovri 输入文字，结果已复制到剪贴板，可以按 Ctrl+V 粘贴。下次启动 Sovri 时会再次询问。"));
    }
    // The dialog had the focus: the target gets it back as the dialog goes.
    co_return opened ? Preparation::readyAfterDialog : Preparation::refused;
}

bool RemoteDesktopKeystrokePoster::post(const QList<KeyChord>& chords)
{
    return m_keyboard->send(chords);
}

}  // namespace sovri
