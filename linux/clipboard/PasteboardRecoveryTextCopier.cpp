/*
 * Puts plain text on the clipboard, either directly through Qt or first through the compositor's
 * side channel on a worker, with the Qt route as its fallback. Failure surfaces as an exception
 * from the Qt route, so a side channel that returns false costs nothing but the second attempt.
 */
#include "linux/clipboard/PasteboardRecoveryTextCopier.h"

#include "core/async/SerialExecutor.h"
#include "core/model/SovriError.h"
#include "linux/wayland/WaylandSideChannel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace sovri {

QCoro::Task<> PasteboardRecoveryTextCopier::copyForRecovery(QString text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    auto* mime = new QMimeData;
    mime->setText(text);
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    // setMimeData returns no result, so owning the clipboard afterwards is the sign that the write
    // took.
    if (!clipboard->ownsClipboard())
        throw SovriError::insertionFailed(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "无法把结果保存到剪贴板")));
    co_return;
}

WaylandRecoveryTextCopier::WaylandRecoveryTextCopier(std::shared_ptr<WaylandSideChannel> channel)
    : m_channel(std::move(channel)), m_writer(std::make_shared<SerialExecutor>(QStringLiteral("recovery copy")))
{
}

WaylandRecoveryTextCopier::~WaylandRecoveryTextCopier() = default;

QCoro::Task<> WaylandRecoveryTextCopier::copyForRecovery(QString text)
{
    // Held by the wait: the compositor's answer may come after the copier is gone.
    const std::shared_ptr<SerialExecutor> writer = m_writer;
    // The job holds its own channel reference and a copy of the text; the original stays here for
    // the fallback.
    auto job = [channel = m_channel, text] { return channel->setText(text); };
    const bool copied = co_await writer->run(std::move(job));
    if (copied)
        co_return;
    auto fallback = m_x11.copyForRecovery(std::move(text));
    co_await fallback;
}

}  // namespace sovri
