#pragma once

#include "core/contracts/DeliveredTextObserving.h"
#include "core/model/capture/UTF16TextRange.h"
#include "linux/accessibility/DesktopFocus.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace sovri {

// Watches the field a delivery went into and reports each settled correction the user makes to
// the delivered text. The field is read from the accessibility worker every 0.1 s (Qt Quick fields
// send no text events, so polling serves every toolkit alike); a change counts once the value has
// stood still for 0.8 s. Lives on the user-interface thread; nothing it does blocks it.
class AccessibilityDeliveredTextObserver final : public DeliveredTextObserving {
public:
    // `secureInput` as for the context service.
    explicit AccessibilityDeliveredTextObserver(std::function<bool()> secureInput);
    ~AccessibilityDeliveredTextObserver() override;

    QCoro::Task<EventStream<DeliveredTextEdit>> observe(QString text, TextDeliveryReceipt receipt,
                                                        std::chrono::milliseconds timeout) override;
    QCoro::Task<> stopObserving() override;

    // The changed part of `from` and what replaced it in `to`, in UTF-16 units; absent when equal.
    static std::optional<std::pair<UTF16TextRange, UTF16TextRange>> changedRanges(QStringView from, QStringView to);
    // The edit from `baseline` to `latest` that touches the one occurrence of `text`, if any.
    static std::optional<DeliveredTextEdit> analyse(const QString& baseline, const QString& latest, const QString& text,
                                                    const TextDeliveryReceipt& receipt);
    // The value of the receipt's field as `focus` shows it, or the failure of the binding.
    static QString observedValue(const DesktopFocus& focus, bool secureInput, const TextDeliveryReceipt& receipt);

    std::chrono::milliseconds pollInterval {100};
    std::chrono::milliseconds settleTime {800};
    static constexpr qsizetype maximumObservedLength = 65536;

private:
    QCoro::Task<QString> readObservedValue(const TextDeliveryReceipt& receipt);
    static QCoro::Task<> poll(std::weak_ptr<AccessibilityDeliveredTextObserver*> self, QUuid generation,
                              QString baseline, QString text, TextDeliveryReceipt receipt,
                              std::chrono::milliseconds timeout, EventStreamProducer<DeliveredTextEdit> producer);

    std::function<bool()> m_secureInput;
    std::optional<EventStreamProducer<DeliveredTextEdit>> m_producer;
    std::optional<QUuid> m_generation;
    std::shared_ptr<AccessibilityDeliveredTextObserver*> m_self;
};

}  // namespace sovri
