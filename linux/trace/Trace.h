#pragma once

#include "linux/trace/LinuxCaptureTraceObserver.h"
