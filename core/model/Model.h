#pragma once

// Value types of the core domain model and their JSON forms.

#include "core/model/ApplicationDescriptor.h"
#include "core/model/BareFileName.h"
#include "core/model/Json.h"
#include "core/model/LoginItemIdentityMigrationStatus.h"
#include "core/model/SaturatingArithmetic.h"
#include "core/model/SidebarDestination.h"
#include "core/model/SovriError.h"
#include "core/model/UserFacingError.h"

#include "core/model/ai/AIModelPrice.h"
#include "core/model/ai/AITokenUsage.h"
#include "core/model/ai/AIUsageFeature.h"
#include "core/model/ai/AIUsageRecord.h"
#include "core/model/ai/IntelligenceMode.h"
#include "core/model/ai/LocalGeneration.h"
#include "core/model/ai/RemoteConnectionTestOutcome.h"
#include "core/model/ai/RemoteContextSharing.h"
#include "core/model/ai/RemoteGeneration.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/ai/RemoteProviderEndpointPolicy.h"
#include "core/model/ai/RemoteProviderKind.h"

#include "core/model/capture/CaptureMode.h"
#include "core/model/capture/CaptureSession.h"
#include "core/model/capture/CapturedContext.h"
#include "core/model/capture/ScreenRect.h"
#include "core/model/capture/UTF16TextRange.h"

#include "core/model/delivery/DeliveredTextEdit.h"
#include "core/model/delivery/TextDeliveryReceipt.h"
#include "core/model/delivery/TextDeliveryTargetPolicy.h"

#include "core/model/device/DeviceCapabilitySnapshot.h"
#include "core/model/device/LanguageResourceStatus.h"
#include "core/model/device/LocalAIReadiness.h"
#include "core/model/device/LocalModelStatus.h"

#include "core/model/dictionary/AppToneProfile.h"
#include "core/model/dictionary/DictionaryEntry.h"
#include "core/model/dictionary/DictionarySuggestion.h"
#include "core/model/dictionary/DictionarySuggestionState.h"

#include "core/model/history/HistoryContextReceipt.h"
#include "core/model/history/HistoryEntry.h"
#include "core/model/history/HistoryPage.h"
#include "core/model/history/HistoryPhaseTimings.h"
#include "core/model/history/HistoryProcessingRoute.h"

#include "core/model/intelligence/DictionaryLearningCandidate.h"
#include "core/model/intelligence/DictionaryLearningDecision.h"
#include "core/model/intelligence/DictionaryLearningRequest.h"
#include "core/model/intelligence/IntelligenceRequest.h"
#include "core/model/intelligence/IntelligenceResult.h"

#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/hotkeys/HotkeySignature.h"
#include "core/model/hotkeys/HotkeyTrigger.h"

#include "core/model/preferences/HistoryRetention.h"
#include "core/model/preferences/UserPreferences.h"

#include "core/model/speech/AudioInputDevice.h"
#include "core/model/speech/SpeechEvent.h"
#include "core/model/speech/SpeechTranscription.h"

#include "core/model/trace/CaptureMilestone.h"
#include "core/model/trace/CaptureTrace.h"
#include "core/model/trace/CaptureTraceRecorder.h"
#include "core/model/trace/CaptureTraceSegment.h"
#include "core/model/trace/MonotonicClock.h"
