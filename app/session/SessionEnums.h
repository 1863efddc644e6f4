/*
 * Defines the enumerations for the settings tabs and the capture HUD, and gives each value a text
 * name for JSON. The names are listed apart from the enumerators, so a new enumerator needs its
 * own pair below, and renaming one does not change its text.
 */
#pragma once

#include "core/model/Json.h"

namespace sovri {

// Tabs of the Settings window, in order.
enum class SettingsTab { general, shortcuts, intelligence, usage, privacy, about };

// What the capture HUD shows, derived from the session's capture state.
enum class CaptureHUDVisualState {
    idleHidden,
    arming,
    listening,
    processing,
    // HUDDeliveryFeedback has a value of the same name, but its plain `delivered` has no
    // counterpart among these states.
    deliveredRawFallback,
    error,
    recovery,
    dictionaryLearned,
};

// Feedback after a delivery.
enum class HUDDeliveryFeedback { delivered, deliveredRawFallback };

}  // namespace sovri

// These lists stand outside the namespace, which is why every type and value is written with its
// full qualification.
SOVRI_JSON_ENUM(sovri::SettingsTab, {sovri::SettingsTab::general, "general"},
                {sovri::SettingsTab::shortcuts, "shortcuts"}, {sovri::SettingsTab::intelligence, "intelligence"},
                {sovri::SettingsTab::usage, "usage"}, {sovri::SettingsTab::privacy, "privacy"},
                {sovri::SettingsTab::about, "about"})
SOVRI_JSON_ENUM(sovri::CaptureHUDVisualState, {sovri::CaptureHUDVisualState::idleHidden, "idleHidden"},
                {sovri::CaptureHUDVisualState::arming, "arming"},
                {sovri::CaptureHUDVisualState::listening, "listening"},
                {sovri::CaptureHUDVisualState::processing, "processing"},
                {sovri::CaptureHUDVisualState::deliveredRawFallback, "deliveredRawFallback"},
                {sovri::CaptureHUDVisualState::error, "error"},
                {sovri::CaptureHUDVisualState::recovery, "recovery"},
                {sovri::CaptureHUDVisualState::dictionaryLearned, "dictionaryLearned"})
SOVRI_JSON_ENUM(sovri::HUDDeliveryFeedback, {sovri::HUDDeliveryFeedback::delivered, "delivered"},
                {sovri::HUDDeliveryFeedback::deliveredRawFallback, "deliveredRawFallback"})
