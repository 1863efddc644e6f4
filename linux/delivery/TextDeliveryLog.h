#pragma once

#include <QLoggingCategory>

namespace sovri {

// The deliverer's log ("app.sovri.mac.text-delivery"): focus decisions, clipboard restores and
// failures. It never carries the delivered text, a field's content or a window title.
Q_DECLARE_LOGGING_CATEGORY(textDeliveryLog)

}  // namespace sovri
