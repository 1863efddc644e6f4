/*
 * Defines the logging category object that the header declares.
 */
#include "linux/delivery/TextDeliveryLog.h"

namespace sovri {

Q_LOGGING_CATEGORY(textDeliveryLog, "app.sovri.mac.text-delivery")

}  // namespace sovri
