#pragma once

#include "linux/delivery/AccessibilityDeliveredTextObserver.h"
#include "linux/delivery/AccessibilityTextDeliverer.h"
#include "linux/delivery/DeliveryFocusSnapshot.h"
#include "linux/delivery/TextDeliveryLog.h"
