#pragma once

#include "core/model/Json.h"

namespace sovri {

// The route a transcript takes: deterministic rules only, the remote service, or the on-device model.
enum class IntelligenceMode { raw, remote, local };

// Which engine produced a result. Its order differs from IntelligenceMode on purpose.
enum class IntelligenceResultSource { raw, local, remote };

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::IntelligenceMode, {sovri::IntelligenceMode::raw, "raw"},
                {sovri::IntelligenceMode::remote, "remote"}, {sovri::IntelligenceMode::local, "local"})
SOVRI_JSON_ENUM(sovri::IntelligenceResultSource, {sovri::IntelligenceResultSource::raw, "raw"},
                {sovri::IntelligenceResultSource::local, "local"},
                {sovri::IntelligenceResultSource::remote, "remote"})
