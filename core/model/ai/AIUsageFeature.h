#pragma once

#include "core/model/Json.h"

namespace sovri {

// The purpose under which a language-model call is recorded.
enum class AIUsageFeature { dictate, translate, dictionaryLearning, tonePreview, connectionTest };

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::AIUsageFeature, {sovri::AIUsageFeature::dictate, "dictate"},
                {sovri::AIUsageFeature::translate, "translate"},
                {sovri::AIUsageFeature::dictionaryLearning, "dictionaryLearning"},
                {sovri::AIUsageFeature::tonePreview, "tonePreview"},
                {sovri::AIUsageFeature::connectionTest, "connectionTest"})
