#pragma once

#include "core/model/capture/CapturedContext.h"
#include "core/model/delivery/TextDeliveryReceipt.h"
#include "core/model/delivery/TextDeliveryTargetPolicy.h"
#include "core/model/SovriError.h"

#include <QCoreApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace sovri {

// A delivery the desktop would not let the program type: its reasons, shown to the user in place of
// the generic failure line.
namespace DesktopTypingRefusal {

inline constexpr char windowRefused[] = QT_TRANSLATE_NOOP("Localizable", "这个桌面不允许 Sovri 向该窗口输入文字");
inline constexpr char declined[] = QT_TRANSLATE_NOOP("Localizable", "桌面没有允许 Sovri 输入文字");

// The refusal's text (its source text) when `failure` is one.
inline std::optional<QString> of(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const SovriError& error) {
        if (error.kind() == SovriError::Kind::insertionFailed
            && (error.reason() == QString::fromUtf8(windowRefused) || error.reason() == QString::fromUtf8(declined)))
            return error.reason();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace DesktopTypingRefusal

// Puts text into the target application (held as `textDelivery`).
class TextDelivering {
public:
    virtual ~TextDelivering() = default;

    // Begins, while the user speaks, what a delivery to `to` needs that does not depend on the text
    // (the user's clipboard, read ahead); the delivery itself checks everything again. Nothing by
    // default.
    virtual void prepare(const CapturedContext& to) { Q_UNUSED(to); }

    // `onCommit` runs on the user-interface thread once the paste into the target is committed.
    virtual QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool replacingSelection,
                                                     TextDeliveryTargetPolicy targetPolicy,
                                                     std::function<void()> onCommit) = 0;

    // For pastes outside a capture: the full form with a commit callback that does nothing.
    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool replacingSelection,
                                             TextDeliveryTargetPolicy targetPolicy)
    {
        return deliver(std::move(text), std::move(to), replacingSelection, targetPolicy, [] {});
    }
};

}  // namespace sovri
