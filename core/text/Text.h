#pragma once

// Unicode helpers and the text computations built on them.

#include "core/text/ApplicationPickerGrouping.h"
#include "core/text/CharacterProperties.h"
#include "core/text/CorrectionHunk.h"
#include "core/text/CorrectionHunkExtractor.h"
#include "core/text/DailyWordCount.h"
#include "core/text/DictionaryCSVError.h"
#include "core/text/DictionaryCSVParser.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/LocalizedText.h"
#include "core/text/TextDiff.h"
#include "core/text/TextMetrics.h"
#include "core/text/TranscriptSpacing.h"
#include "core/text/UnicodeText.h"
#include "core/text/UsageStatistics.h"
