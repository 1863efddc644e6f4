#include "linux/clipboard/PasteboardRecoveryTextCopier.h"

#include "core/model/SovriError.h"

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
    if (!clipboard->ownsClipboard())
        throw SovriError::insertionFailed(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "无法把结果保存到剪贴板")));
    co_return;
}

}  // namespace sovri
