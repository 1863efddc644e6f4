#pragma once

// Prompts, the deterministic text pipeline and usage accounting of the intelligence pipeline.

#include "core/intelligence/PromptLibrary.h"
#include "core/intelligence/IcuRegex.h"
#include "core/intelligence/TextPipeline.h"
#include "core/intelligence/SnippetResolver.h"
#include "core/intelligence/AIModelPricing.h"
#include "core/intelligence/AIModelPriceTable.h"
#include "core/intelligence/AIUsageTotals.h"
#include "core/intelligence/AIUsageReport.h"
#include "core/intelligence/AIUsageStatistics.h"
#include "core/intelligence/ComposedPrompts.h"
#include "core/intelligence/CloudPromptComposer.h"
#include "core/intelligence/DictionaryLearningPromptComposer.h"
#include "core/intelligence/PromptComposer.h"
#include "core/intelligence/CapturePrivacyPolicy.h"
#include "core/intelligence/LocalModelUsagePolicy.h"
#include "core/intelligence/PipelineIntelligenceService.h"
#include "core/intelligence/RuleBasedIntelligenceService.h"
