// The side channel in a program no desktop file names, for the KDE test: KWin withholds fake input
// and window management from it. Prints what the channel answered, one line each, then its notices
// (hex of their UTF-8).

#include "linux/wayland/WaylandSideChannel.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <mutex>

using namespace sovri;

int main()
{
    std::mutex mutex;
    QStringList notices;
    QByteArray lines;
    {
        WaylandSideChannel channel([&](const QString& text) {
            std::lock_guard lock(mutex);
            notices.append(text);
        });
        const WaylandSideChannel::Globals globals = channel.globals();
        lines += "globals connected=" + QByteArray::number(globals.connected)
                 + " dataControl=" + QByteArray::number(globals.dataControl)
                 + " virtualKeyboard=" + QByteArray::number(globals.virtualKeyboard)
                 + " fakeInput=" + QByteArray::number(globals.fakeInput)
                 + " windowManagement=" + QByteArray::number(globals.windowManagement) + '\n';
        // Twice each: the notice comes once.
        for (int i = 0; i < 2; ++i) {
            lines += "keys " + QByteArray::number(channel.sendPaste(WaylandSideChannel::PasteChord::ctrlV)) + '\n';
            lines += "active " + QByteArray(channel.activeWindow() ? "some" : "none") + '\n';
            lines += "activate " + QByteArray::number(channel.activateWindow(1, std::nullopt)) + '\n';
        }
    }
    for (const QString& notice : std::as_const(notices))
        lines += "notice " + notice.toUtf8().toHex() + '\n';
    std::fwrite(lines.constData(), 1, std::size_t(lines.size()), stdout);
    return 0;
}
