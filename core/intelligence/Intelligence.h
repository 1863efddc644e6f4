#pragma once

// Prompts, the deterministic text pipeline and usage accounting of the intelligence pipeline.

#include "core/intelligence/PromptLibrary.h"
