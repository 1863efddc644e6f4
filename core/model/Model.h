#pragma once

// Value types of the core domain model and their JSON forms.

#include "core/model/Json.h"
#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/hotkeys/HotkeySignature.h"
#include "core/model/hotkeys/HotkeyTrigger.h"
#include "core/model/LoginItemIdentityMigrationStatus.h"
#include "core/model/device/DeviceCapabilitySnapshot.h"
#include "core/model/device/LanguageResourceStatus.h"
#include "core/model/device/LocalAIReadiness.h"
#include "core/model/device/LocalModelStatus.h"
