#pragma once

#include "core/model/Json.h"

namespace sovri {

// The row layout of the HUD card: the first six are the live rows, the last four the outcome rows.
enum class HUDContent {
    flat,
    preparingSpeech,
    listening,
    liveText,
    silence,
    polishing,
    deliveredRawFallback,
    error,
    recovery,
    dictionaryLearned,
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HUDContent, {sovri::HUDContent::flat, "flat"},
                {sovri::HUDContent::preparingSpeech, "preparingSpeech"}, {sovri::HUDContent::listening, "listening"},
                {sovri::HUDContent::liveText, "liveText"}, {sovri::HUDContent::silence, "silence"},
                {sovri::HUDContent::polishing, "polishing"},
                {sovri::HUDContent::deliveredRawFallback, "deliveredRawFallback"}, {sovri::HUDContent::error, "error"},
                {sovri::HUDContent::recovery, "recovery"}, {sovri::HUDContent::dictionaryLearned, "dictionaryLearned"})
