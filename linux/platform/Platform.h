#pragma once

#include "linux/platform/LinuxApplicationIdentityMonitor.h"
#include "linux/platform/LinuxDeviceCapabilityAssessor.h"
#include "linux/platform/LinuxPermissionService.h"
#include "linux/platform/XdgApplicationCatalog.h"
#include "linux/platform/XdgLoginItemManager.h"
