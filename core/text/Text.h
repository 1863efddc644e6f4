#pragma once

// Unicode helpers and the text computations built on them.

#include "core/text/GraphemeClusters.h"
