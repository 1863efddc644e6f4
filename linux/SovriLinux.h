#pragma once

// Umbrella header of SovriLinux: one include per folder of the library.
#include "linux/input/Input.h"
#include "linux/desktop/Desktop.h"
#include "linux/platform/Platform.h"
#include "linux/trace/Trace.h"
#include "linux/panels/Panels.h"
