#pragma once

#include "core/model/capture/CapturedContext.h"
#include "core/model/delivery/TextDeliveryReceipt.h"
#include "core/model/delivery/TextDeliveryTargetPolicy.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace sovri {

// Puts text into the target application (held as `textDelivery`).
class TextDelivering {
public:
    virtual ~TextDelivering() = default;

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
