#pragma once

#include "core/model/Json.h"

namespace sovri {

// How the final text of a capture was produced; stored by case name in history entries.
enum class HistoryProcessingRoute {
    raw,               // the transcript as recognised, cleaned by the deterministic rules
    local,             // rewritten by the on-device model
    remote,            // rewritten by a remote provider
    appleTranslation,  // translated on the device; no capture records it, stored entries still read
    localSnippet,      // replaced by a dictionary snippet whose phrase matched the whole transcript
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HistoryProcessingRoute, {sovri::HistoryProcessingRoute::raw, "raw"},
                {sovri::HistoryProcessingRoute::local, "local"}, {sovri::HistoryProcessingRoute::remote, "remote"},
                {sovri::HistoryProcessingRoute::appleTranslation, "appleTranslation"},
                {sovri::HistoryProcessingRoute::localSnippet, "localSnippet"})
