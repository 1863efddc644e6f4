#pragma once

#include "core/model/capture/CapturedContext.h"

#include <QDateTime>
#include <QUuid>

#include <optional>

namespace sovri {

// The proof of one delivery, with the focused element's fingerprints once the text was in place.
// Not stored.
struct TextDeliveryReceipt {
    QUuid id{};
    QDateTime committedAt{};
    CapturedContext context{};
    std::optional<qint64> focusedValueFingerprint{};    // absent when the value was not readable
    std::optional<qint64> focusedElementFingerprint{};  // absent when the element was not readable

    // Whether the receipt holds what the deliverer needs to act safely on the text afterwards: the
    // target's process and bundle identifiers, both fingerprints, and no secure field.
    bool canUndo() const
    {
        return context.processIdentifier && context.bundleIdentifier && focusedValueFingerprint
            && focusedElementFingerprint && !context.isSecureField;
    }

    friend bool operator==(const TextDeliveryReceipt&, const TextDeliveryReceipt&) = default;
};

}  // namespace sovri
