#pragma once

// Value types of the core domain model and their JSON forms.

#include "core/model/Json.h"
#include "core/model/HotkeyDefinition.h"
#include "core/model/HotkeyNormalization.h"
#include "core/model/HotkeySignature.h"
#include "core/model/HotkeyTrigger.h"
#include "core/model/LoginItemIdentityMigrationStatus.h"
#include "core/model/DeviceCapabilitySnapshot.h"
#include "core/model/LanguageResourceStatus.h"
#include "core/model/LocalAIReadiness.h"
#include "core/model/LocalModelStatus.h"
