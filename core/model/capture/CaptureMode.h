#pragma once

#include "core/model/Json.h"

namespace sovri {

// What a capture does: insert the recognised text, insert a translation of it, or put a spoken
// request to the language model. Its identity is its case name.
enum class CaptureMode { dictation, translation, ask };

// Where the running capture stands.
enum class CapturePhase { idle, listening, transcribing, enhancing, inserting, success, failed, cancelled };

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::CaptureMode, {sovri::CaptureMode::dictation, "dictation"},
                {sovri::CaptureMode::translation, "translation"}, {sovri::CaptureMode::ask, "ask"})
SOVRI_JSON_ENUM(sovri::CapturePhase, {sovri::CapturePhase::idle, "idle"},
                {sovri::CapturePhase::listening, "listening"},
                {sovri::CapturePhase::transcribing, "transcribing"},
                {sovri::CapturePhase::enhancing, "enhancing"}, {sovri::CapturePhase::inserting, "inserting"},
                {sovri::CapturePhase::success, "success"}, {sovri::CapturePhase::failed, "failed"},
                {sovri::CapturePhase::cancelled, "cancelled"})
