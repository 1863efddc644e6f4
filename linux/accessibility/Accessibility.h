#pragma once

#include "linux/accessibility/AccessibilityContextService.h"
#include "linux/accessibility/AccessibilityPreflight.h"
#include "linux/accessibility/AccessibilityStatus.h"
#include "linux/accessibility/AccessibleFocus.h"
#include "linux/accessibility/AccessibleTextOffsets.h"
#include "linux/accessibility/AtSpiFocusReader.h"
#include "linux/accessibility/AtSpiWorker.h"
#include "linux/accessibility/DesktopFocus.h"
