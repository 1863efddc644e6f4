#pragma once

#include "core/async/EventStream.h"
#include "core/model/delivery/DeliveredTextEdit.h"
#include "core/model/delivery/TextDeliveryReceipt.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace sovri {

// Watches the target after a delivery for the user's corrections (held as `deliveredTextObserver`).
class DeliveredTextObserving {
public:
    virtual ~DeliveredTextObserving() = default;

    // The stream ends when the observation ends (timeout, stop), normally or with an error.
    virtual QCoro::Task<EventStream<DeliveredTextEdit>> observe(QString text, TextDeliveryReceipt receipt,
                                                                std::chrono::milliseconds timeout) = 0;
    // Ends the running observation. Never fails.
    virtual QCoro::Task<> stopObserving() = 0;
};

}  // namespace sovri
